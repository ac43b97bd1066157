#include "platform/Keys/X11KeyTap.hpp"

#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/X11Display.hpp"
#include "platform/Keys/KeysymMap.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr unsigned int lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Every combination of the eight X modifier bits (Shift, Lock, Control, Mod1 to Mod5).
constexpr unsigned int kAllModifierMasks = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask |
                                           Mod4Mask | Mod5Mask;

}  // namespace

struct X11KeyTap::Impl {
    Display* display = nullptr;
    Window root = 0;
    int xiOpcode = 0;
    int wake[2] = {-1, -1};
    std::thread thread;
    Handler handler;

    // Tap-thread state.
    std::array<std::uint16_t, 256> codes{};
    std::array<bool, 256> down{};
    std::array<int, 64> modifierDown{};
    bool capsLock = false;
    std::vector<std::pair<int, unsigned int>> grabs;  // (X keycode, X modifiers) held

    // Requests from other threads.
    std::mutex mutex;
    std::condition_variable cv;
    bool stopping = false;
    bool exited = false;
    struct Request {
        std::vector<KeyCombo> combos;
        bool done = false;
        bool applied = false;
        std::vector<KeyCombo> taken;
        std::vector<KeyCombo> unknown;
    };
    Request* pending = nullptr;

    ~Impl() {
        for (int fd : wake)
            if (fd >= 0) close(fd);
        x11::closeDisplay(display);
    }

    void loadKeymap() {
        codes.fill(keys::kUnknown);
        int min = 0, max = 0;
        XDisplayKeycodes(display, &min, &max);
        for (int kc = std::max(min, 0); kc <= std::min(max, 255); ++kc) {
            const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(kc), 0, 0);
            codes[static_cast<std::size_t>(kc)] = x11::keyCodeForKeysym(sym).value_or(keys::kUnknown);
        }
    }

    void seedHeldKeys() {
        char keymap[32];
        XQueryKeymap(display, keymap);
        for (int kc = 0; kc < 256; ++kc) {
            if (!(keymap[kc / 8] & (1 << (kc % 8)))) continue;
            down[static_cast<std::size_t>(kc)] = true;
            const auto code = codes[static_cast<std::size_t>(kc)];
            if (keys::isModifierKeyCode(code)) ++modifierDown[code];
        }
        // Caps Lock's latched state, from the keyboard's lock modifier.
        XkbStateRec state;
        if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) capsLock = (state.locked_mods & LockMask) != 0;
    }

    std::uint64_t flags() const {
        std::uint64_t f = capsLock ? keys::flagCapsLock : 0;
        for (std::uint16_t code = keys::kRightCommand; code <= keys::kFunction; ++code)
            if (modifierDown[code] > 0) f |= keys::flagForModifierKey(code);
        return f;
    }

    void emit(const KeyEvent& event) {
        if (!handler) return;
        try {
            handler(event);
        } catch (...) {
            // A failing handler must not take the tap thread (and the process) down.
        }
    }

    void onRawKey(int keycode, bool press) {
        if (keycode < 0 || keycode > 255) return;
        const auto kc = static_cast<std::size_t>(keycode);
        const std::uint16_t code = codes[kc];
        const bool wasDown = down[kc];
        down[kc] = press;
        if (keys::isModifierKeyCode(code)) {
            if (press == wasDown) return;  // a modifier's auto-repeat, or a release we never saw pressed
            modifierDown[code] += press ? 1 : -1;
            if (modifierDown[code] < 0) modifierDown[code] = 0;
            if (code == keys::kCapsLock && press) capsLock = !capsLock;
            emit(KeyEvent{KeyEventType::flagsChanged, code, flags(), false});
            return;
        }
        if (press)
            emit(KeyEvent{KeyEventType::keyDown, code, flags(), wasDown});
        else if (wasDown)  // a release already reported through the grab (below) comes once only
            emit(KeyEvent{KeyEventType::keyUp, code, flags(), false});
    }

    void applyRequest(Request& request) {
        for (const auto& [kc, mods] : grabs) XUngrabKey(display, kc, mods, root);
        grabs.clear();
        for (const auto& combo : request.combos) {
            const auto sym = x11::keysymForKeyCode(combo.keyCode);
            const KeyCode kc = sym ? XKeysymToKeycode(display, *sym) : 0;
            if (!kc) {
                request.unknown.push_back(combo);
                continue;
            }
            // Each modifier combination is grabbed on its own, as another client may hold some
            // of them (a window manager's Alt+Escape): the others are kept. The combination is
            // taken only when its plain form (no lock keys, no further modifiers) is refused.
            std::vector<unsigned int> masks;
            const unsigned int plain = combo.anyModifiers ? 0u : x11::xModifiersForFlags(combo.modifiers);
            if (combo.anyModifiers) {
                for (unsigned int mask = 0; mask <= kAllModifierMasks; ++mask) masks.push_back(mask);
            } else {
                for (unsigned int variant : lockVariants) masks.push_back(plain | variant);
            }
            bool plainRefused = false;
            std::vector<unsigned int> held;
            for (unsigned int mask : masks) {
                x11::ErrorTrap trap;
                XGrabKey(display, kc, mask, root, False, GrabModeAsync, GrabModeAsync);
                bool refused = false;
                for (const auto& e : trap.sync(display))
                    if (e.error_code == BadAccess) refused = true;
                if (!refused)
                    held.push_back(mask);
                else if (mask == plain)
                    plainRefused = true;
            }
            if (plainRefused) {
                for (unsigned int mask : held) XUngrabKey(display, kc, mask, root);
                XSync(display, False);
                request.taken.push_back(combo);
                continue;
            }
            for (unsigned int mask : held) grabs.emplace_back(kc, mask);
        }
        // Processed by the server before the caller goes on: a key another client sends right
        // after must meet the new grabs, not the old ones.
        XSync(display, False);
    }

    void serveRequests() {
        std::lock_guard lock(mutex);
        if (pending && !pending->done) {
            applyRequest(*pending);
            pending->applied = true;
            pending->done = true;
            cv.notify_all();
        }
    }

    void handle(XEvent& event) {
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode) {
            if (XGetEventData(display, &event.xcookie)) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                if (event.xcookie.evtype == XI_RawKeyPress)
                    onRawKey(raw->detail, true);
                else if (event.xcookie.evtype == XI_RawKeyRelease)
                    onRawKey(raw->detail, false);
                XFreeEventData(display, &event.xcookie);
            }
            return;
        }
        if (event.type == KeyRelease) {
            // The release of a grabbed key can come while the grab is still active, when
            // the server sends no raw release: report it from the grab's own event.
            if (event.xkey.keycode < 256 && down[event.xkey.keycode]) onRawKey(static_cast<int>(event.xkey.keycode), false);
            return;
        }
        if (event.type == KeyPress) {
            // A grabbed combination: it stays from the focused window, but the keyboard is
            // let go so that the next keys reach it again.
            XUngrabKeyboard(display, CurrentTime);
            XFlush(display);
            return;
        }
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            loadKeymap();
        }
    }

    void run() {
        pthread_setname_np(pthread_self(), "wendlow.hotkey");
        for (;;) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(fds, std::size(fds), -1) < 0 && errno != EINTR) break;
            if (fds[1].revents) {
                char buffer[64];
                while (read(wake[0], buffer, sizeof buffer) > 0) {
                }
                {
                    std::lock_guard lock(mutex);
                    if (stopping) break;
                }
                serveRequests();
            }
            if (fds[0].revents & (POLLERR | POLLHUP)) break;  // the X server went away
        }
        for (const auto& [kc, mods] : grabs) XUngrabKey(display, kc, mods, root);
        grabs.clear();
        XSync(display, False);
        std::lock_guard lock(mutex);
        exited = true;
        if (pending) pending->done = true;
        cv.notify_all();
    }
};

X11KeyTap::X11KeyTap(std::string displayName) : displayName_(std::move(displayName)) {}

X11KeyTap::~X11KeyTap() { stop(); }

void X11KeyTap::start(Handler handler) {
    stop();
    auto impl = std::make_unique<Impl>();
    impl->display = x11::openDisplay(displayName_);
    if (!impl->display) {
        const char* env = std::getenv("DISPLAY");
        throw KeyTapError(KeyTapFailure::noDisplay, displayName_.empty() ? (env ? env : "DISPLAY is not set") : displayName_);
    }
    int event = 0, error = 0;
    if (!XQueryExtension(impl->display, "XInputExtension", &impl->xiOpcode, &event, &error))
        throw KeyTapError(KeyTapFailure::noInputExtension);
    int major = 2, minor = 0;
    if (XIQueryVersion(impl->display, &major, &minor) != Success) throw KeyTapError(KeyTapFailure::noInputExtension);
    impl->root = DefaultRootWindow(impl->display);
    // A held key repeats. Without this the server hands the grabbing client a release and a
    // press for every repeat of a grabbed key, and the first of those releases would end a
    // trigger the user is still holding; with it, repeats come as presses only.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(impl->display, True, &detectable);
    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(maskBits, XI_RawKeyPress);
    XISetMask(maskBits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof maskBits), maskBits};
    XISelectEvents(impl->display, impl->root, &mask, 1);
    impl->loadKeymap();
    impl->seedHeldKeys();
    XSync(impl->display, False);
    if (pipe2(impl->wake, O_NONBLOCK | O_CLOEXEC) != 0) throw KeyTapError(KeyTapFailure::noDisplay, "no pipe");
    impl->handler = std::move(handler);
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    pthread_setname_np(impl->thread.native_handle(), "wendlow.hotkey");
    impl_ = std::move(impl);
}

void X11KeyTap::stop() {
    if (!impl_) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    const char byte = 1;
    [[maybe_unused]] auto n = write(impl_->wake[1], &byte, 1);
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_.reset();
}

bool X11KeyTap::isRunning() const {
    if (!impl_) return false;
    std::lock_guard lock(impl_->mutex);
    return !impl_->exited;
}

void X11KeyTap::setSwallowed(const std::vector<KeyCombo>& combos) {
    if (!impl_) throw KeyTapError(KeyTapFailure::notRunning);
    Impl::Request request;
    request.combos = combos;
    if (std::this_thread::get_id() == impl_->thread.get_id()) {
        impl_->applyRequest(request);  // from the handler, on the tap thread itself
        request.applied = true;
    } else {
        std::unique_lock lock(impl_->mutex);
        if (impl_->exited) throw KeyTapError(KeyTapFailure::notRunning);
        impl_->cv.wait(lock, [&] { return impl_->pending == nullptr || impl_->exited; });
        if (impl_->exited) throw KeyTapError(KeyTapFailure::notRunning);
        impl_->pending = &request;
        const char byte = 1;
        [[maybe_unused]] auto n = write(impl_->wake[1], &byte, 1);
        impl_->cv.wait(lock, [&] { return request.done; });
        impl_->pending = nullptr;
        impl_->cv.notify_all();
        if (!request.applied) throw KeyTapError(KeyTapFailure::notRunning);
    }
    auto names = [](const std::vector<KeyCombo>& list) {
        std::string out;
        for (const auto& c : list) out += (out.empty() ? "" : ", ") + describeKeyCombo(c);
        return out;
    };
    if (!request.unknown.empty()) {
        KeyTapError error(KeyTapFailure::unknownKey, names(request.unknown));
        error.combos = request.unknown;
        throw error;
    }
    if (!request.taken.empty()) {
        KeyTapError error(KeyTapFailure::keyTaken, names(request.taken));
        error.combos = request.taken;
        throw error;
    }
}

}  // namespace platform
