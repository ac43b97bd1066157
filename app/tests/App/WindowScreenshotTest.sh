#!/usr/bin/env bash
# Starts the application under a private X server and window manager, opens its main
# window through the URL scheme from a second start, checks both reach the one running
# instance, and takes a screenshot (written to the build folder, not the source tree).
# Arguments: the wendlow executable, the folder for the screenshot.
set -euo pipefail
APP="$1"
OUT="$2"
for tool in Xvfb xdpyinfo xdotool openbox import dbus-run-session xprop; do
  command -v "$tool" >/dev/null || { echo "missing $tool: skipping"; exit 77; }
done

ROOT="$(mktemp -d)"
export HOME="$ROOT/home" XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data" \
       XDG_STATE_HOME="$ROOT/state" XDG_CACHE_HOME="$ROOT/cache" XDG_RUNTIME_DIR="$ROOT/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# A silent ALSA capture device stands in for the microphone.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"
export WENDLOW_SMOKE=1 WENDLOW_DEBUG=1
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$OUT"
export APP OUT ROOT

status=0
dbus-run-session -- bash -euo pipefail -c '
  pids=()
  cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
  trap cleanup EXIT
  exec 3>"$ROOT/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$ROOT/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$ROOT/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$ROOT/display")"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  openbox >"$ROOT/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

  # A URL on the first start is handled once the application has started.
  "$APP" wendlow://atlaunch >"$ROOT/app.out" 2>"$ROOT/app.err" &
  app=$!
  pids+=($app)
  # Each wait allows a minute: a loaded machine (a build beside the tests) can take that long
  # to start the application or to judge an empty take.
  wait_window() {
    for _ in $(seq 1200); do
      xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && return 0
      kill -0 "$app" 2>/dev/null || { echo "application ended"; return 1; }
      sleep 0.05
    done
    echo "no window named $1"; return 1
  }
  wait_log() {
    for _ in $(seq 1200); do
      grep -q "$1" "$ROOT/app.err" && return 0
      kill -0 "$app" 2>/dev/null || { echo "application ended"; return 1; }
      sleep 0.05
    done
    echo "no log line: $1"; return 1
  }
  count_log() { grep -c -- "$1" "$ROOT/app.err" || true; }
  wait_count() {
    for _ in $(seq 1200); do
      [ "$(count_log "$1")" -ge "$2" ] && return 0
      kill -0 "$app" 2>/dev/null || { echo "application ended"; return 1; }
      sleep 0.05
    done
    echo "fewer than $2 log lines: $1"; return 1
  }
  # A first run shows the first-run window.
  wait_window Wendlow
  # A window dump before the main window exists names what there is.
  "$APP" --debug-command dump
  wait_count "=== main window ===" 1
  # A second start hands its URL to the running instance and ends at once.
  "$APP" wendlow://settings
  "$APP" wendlow://toggle
  "$APP" wendlow://toggle
  "$APP" wendlow://bogus
  wait_window Settings
  sleep 0.3
  import -window root "$OUT/wendlow-window.png"
  grep -q "x-scheme-handler/wendlow" "$XDG_DATA_HOME/applications/wendlow.desktop" ||
    { echo "the desktop entry does not claim the URL scheme"; exit 1; }
  # The running instance handles the handed URLs in turn; each log line is waited for.
  wait_log listening
  # The empty take ends as not heard, or, when the warm-up of the model failed first (no network
  # here), as a take without a model: either way the two toggles were handled.
  wait_log "not heard\|No speech model"
  wait_log "unknown URL wendlow://bogus"
  grep -q "unknown URL wendlow://atlaunch" "$ROOT/app.err" || { echo "the URL of the first start was not handled"; exit 1; }
  ! grep -q "could not register" "$ROOT/app.err" || { echo "the URL scheme was reported as not registered"; exit 1; }
  # A debug command from a second start reaches it too, and the dump now holds the main window.
  "$APP" --debug-command dump
  wait_count "=== main window ===" 2
  at=$(grep -n "=== main window ===" "$ROOT/app.err" | tail -1 | cut -d: -f1)
  sed -n "$((at + 1)),$((at + 3))p" "$ROOT/app.err" | grep -Eq "\] (Q|wendlow::)[A-Za-z]+$" || { echo "the dump has no tree of the main window"; exit 1; }
  # So does one through the debug socket of this user (when python3 is there to send it).
  if command -v python3 >/dev/null; then
    python3 -c "import os, socket; s = socket.socket(socket.AF_UNIX); s.connect(os.environ[\"XDG_RUNTIME_DIR\"] + \"/wendlow/debug.sock\"); s.sendall(b\"dump\\n\"); s.close()"
    wait_count "=== main window ===" 3
  fi
  kill -0 "$app" || { echo "application ended"; exit 1; }
' || status=$?
[ -s "$OUT/wendlow-window.png" ] || { echo "no screenshot"; status=1; }
[ $status -eq 0 ] || { grep -v "^dbus-daemon" "$ROOT/app.err" | tail -40 || true; }
rm -rf "$ROOT"
exit $status
