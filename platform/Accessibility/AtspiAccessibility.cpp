#include "platform/Accessibility/AtspiAccessibility.hpp"

#include "platform/Accessibility/Utf16.hpp"
#include "platform/Keys/X11Display.hpp"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace platform {

// Peers, by bus name, that let a call wait out its time-out in this round of questions: they
// are asked nothing more until the next round. A peer that does not answer (hung, or
// answering only on a thread that is busy) then costs one time-out per round, not one per call.
class QuietPeers {
public:
    bool has(const std::string& bus) {
        std::lock_guard lock(mutex_);
        return names_.count(bus) != 0;
    }
    void add(const std::string& bus) {
        std::lock_guard lock(mutex_);
        names_.insert(bus);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        names_.clear();
    }

private:
    std::mutex mutex_;
    std::set<std::string> names_;
};

namespace {

constexpr int timeoutMs = 300;
// A call that took this long waited out its time-out, or nearly: its peer does not answer at once.
constexpr auto slowCall = std::chrono::milliseconds(timeoutMs * 5 / 6);

// libatspi keeps process-wide state (its bus connection, caches, the desktop object) that is
// not safe across threads: every call into it, from any instance, holds this lock.
std::recursive_mutex& busMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

struct GErr {
    GError* error = nullptr;
    ~GErr() {
        if (error) g_error_free(error);
    }
    GError** operator&() { return &error; }
    explicit operator bool() const { return error != nullptr; }
};

// An owned GObject reference.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) g_object_ref(p_);
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_) g_object_unref(p_);
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

bool initialise() {
    static bool ok = [] {
        const int status = atspi_init();
        if (status != 0 && status != 1) return false;
        atspi_set_timeout(timeoutMs, -1);  // no longer grace for applications that just started
        return true;
    }();
    return ok;
}

std::string busNameOf(AtspiAccessible* obj) {
    const AtspiApplication* app = obj ? obj->parent.app : nullptr;
    return app && app->bus_name ? app->bus_name : "";
}

// Runs `call`, a call to the peer that serves `obj`, unless that peer is quiet; a call that
// waited out its time-out makes it quiet. False when the peer was not asked.
template <class F>
bool ask(QuietPeers& quiet, AtspiAccessible* obj, F&& call) {
    const std::string bus = busNameOf(obj);
    if (quiet.has(bus)) return false;
    const auto began = std::chrono::steady_clock::now();
    call();
    if (std::chrono::steady_clock::now() - began >= slowCall) quiet.add(bus);
    return true;
}

bool hasState(QuietPeers& quiet, AtspiAccessible* obj, AtspiStateType state) {
    bool has = false;
    ask(quiet, obj, [&] {
        Ref<AtspiStateSet> set(atspi_accessible_get_state_set(obj));
        has = set && atspi_state_set_contains(set.get(), state);
    });
    return has;
}

// The toolkit's role name; empty when it can't be read (libatspi then names it "invalid").
std::string roleName(QuietPeers& quiet, AtspiAccessible* obj) {
    std::string out;
    ask(quiet, obj, [&] {
        GErr err;
        gchar* name = atspi_accessible_get_role_name(obj, &err);
        if (!name) return;
        if (!err) out = name;
        g_free(name);
    });
    return out;
}

gint childCount(QuietPeers& quiet, AtspiAccessible* obj) {
    gint n = 0;
    ask(quiet, obj, [&] {
        GErr err;
        const gint count = atspi_accessible_get_child_count(obj, &err);
        if (!err) n = count;
    });
    return n;
}

// The child at `index`; none when it can't be read.
Ref<AtspiAccessible> childAt(QuietPeers& quiet, AtspiAccessible* obj, gint index) {
    Ref<AtspiAccessible> child;
    ask(quiet, obj, [&] {
        GErr err;
        child = Ref<AtspiAccessible>(atspi_accessible_get_child_at_index(obj, index, &err));
    });
    return child;
}

// The first `bound` children at most, without those that can't be read.
std::vector<Ref<AtspiAccessible>> children(QuietPeers& quiet, AtspiAccessible* obj, int bound) {
    std::vector<Ref<AtspiAccessible>> out;
    const gint listed = std::min(childCount(quiet, obj), gint{bound});
    for (gint i = 0; i < listed; ++i)
        if (auto child = childAt(quiet, obj, i)) out.push_back(std::move(child));
    return out;
}

// The bus daemon's answer, not the peer's.
std::int32_t pidOf(AtspiAccessible* obj) {
    GErr err;
    const guint pid = atspi_accessible_get_process_id(obj, &err);
    return err ? 0 : static_cast<std::int32_t>(pid);
}

// Every application on the bus but this process (whose own accessibility answers only on
// its main thread, which may be the one waiting), its cached properties dropped so that
// states are read afresh. (Turning the cache off instead deadlocks: libatspi then reads
// states remotely from inside its own event dispatch.) With `onlyPid`, that process's alone.
std::vector<Ref<AtspiAccessible>> applications(QuietPeers& quiet, int bound, std::int32_t ownPid,
                                               std::optional<std::int32_t> onlyPid = std::nullopt) {
    std::vector<Ref<AtspiAccessible>> out;
    if (!initialise()) return out;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return out;
    // The desktop is the registry's, which is never taken for quiet: the library may wait on a
    // new application while it lists it, and that wait is not the registry's.
    QuietPeers listing;
    for (auto& app : children(listing, desktop.get(), bound)) {
        const std::int32_t pid = pidOf(app.get());
        if (pid == ownPid || (onlyPid && pid != *onlyPid)) continue;
        atspi_accessible_clear_cache(app.get());
        out.push_back(std::move(app));
    }
    return out;
}

// Depth-first search for the element with the focused state below `root`; gives up once
// `bound` elements have been visited, counting those of earlier searches.
Ref<AtspiAccessible> findFocused(QuietPeers& quiet, AtspiAccessible* root, int& visited, int bound) {
    if (++visited > bound) return {};
    if (hasState(quiet, root, ATSPI_STATE_FOCUSED)) {
        g_object_ref(root);
        return Ref<AtspiAccessible>(root);
    }
    if (hasState(quiet, root, ATSPI_STATE_MANAGES_DESCENDANTS)) return {};
    // Children are read one at a time, and none once the bound is reached: each is a bus call.
    const gint listed = std::min(childCount(quiet, root), gint{bound});
    for (gint i = 0; i < listed; ++i) {
        if (visited >= bound) break;
        auto child = childAt(quiet, root, i);
        if (!child || !hasState(quiet, child.get(), ATSPI_STATE_SHOWING)) continue;
        if (auto found = findFocused(quiet, child.get(), visited, bound)) return found;
    }
    return {};
}

struct ActiveWindow {
    Ref<AtspiAccessible> app;
    Ref<AtspiAccessible> window;
};

std::optional<ActiveWindow> activeWindow(QuietPeers& quiet, int bound, std::int32_t ownPid,
                                        std::optional<std::int32_t> onlyPid = std::nullopt) {
    for (auto& app : applications(quiet, bound, ownPid, onlyPid))
        for (auto& window : children(quiet, app.get(), bound))
            if (hasState(quiet, window.get(), ATSPI_STATE_ACTIVE)) return ActiveWindow{app, window};
    return std::nullopt;
}

struct TextContent {
    std::string utf8;
    bool ok = false;
};

TextContent textOf(QuietPeers& quiet, AtspiAccessible* obj, AtspiText* text) {
    gint count = -1;
    ask(quiet, obj, [&] {
        GErr countErr;
        const gint n = atspi_text_get_character_count(text, &countErr);
        if (!countErr) count = n;
    });
    if (count < 0) return {};
    TextContent out;
    ask(quiet, obj, [&] {
        GErr err;
        gchar* s = atspi_text_get_text(text, 0, count, &err);
        if (!err && s) out = TextContent{s, true};
        g_free(s);
    });
    return out;
}

class AtspiElement : public AccessibleElement {
public:
    AtspiElement(Ref<AtspiAccessible> obj, std::shared_ptr<QuietPeers> quiet)
        : obj_(std::move(obj)), quiet_(std::move(quiet)), pid_(pidOf(obj_.get())) {}
    ~AtspiElement() override {
        std::lock_guard lock(busMutex());
        obj_ = Ref<AtspiAccessible>();
    }

    std::int32_t pid() const override { return pid_; }

    std::optional<std::string> nativeRole() override {
        std::lock_guard lock(busMutex());
        std::string name = roleName(*quiet_, obj_.get());
        if (name.empty()) return std::nullopt;
        return name;
    }

    std::optional<std::string> role() override {
        std::lock_guard lock(busMutex());
        auto native = nativeRole();
        if (!native) return std::nullopt;
        return AtspiAccessibility::axRoleFor(*native);
    }

    std::optional<std::string> subrole() override {
        std::lock_guard lock(busMutex());
        auto native = nativeRole();
        if (!native) return std::nullopt;
        if (*native == "password text") return std::string(axrole::secureTextField);
        if (*native == "desktop frame") return std::string(axrole::desktop);
        return std::nullopt;
    }

    std::optional<std::string> value() override {
        std::lock_guard lock(busMutex());
        Ref<AtspiText> text(atspi_accessible_get_text_iface(obj_.get()));
        if (!text) return std::nullopt;
        auto content = textOf(*quiet_, obj_.get(), text.get());
        if (!content.ok) return std::nullopt;
        return content.utf8;
    }

    std::optional<TextRange> selectedTextRange() override {
        std::lock_guard lock(busMutex());
        Ref<AtspiText> text(atspi_accessible_get_text_iface(obj_.get()));
        if (!text) return std::nullopt;
        auto content = textOf(*quiet_, obj_.get(), text.get());
        if (!content.ok) return std::nullopt;
        auto [start, end] = selection(text.get());
        if (start < 0) return std::nullopt;
        const auto from = static_cast<std::int64_t>(utf16Offset(content.utf8, static_cast<std::size_t>(start)));
        const auto to = static_cast<std::int64_t>(utf16Offset(content.utf8, static_cast<std::size_t>(end)));
        return TextRange{from, to - from};
    }

    std::optional<std::int64_t> numberOfCharacters() override {
        std::lock_guard lock(busMutex());
        Ref<AtspiText> text(atspi_accessible_get_text_iface(obj_.get()));
        if (!text) return std::nullopt;
        auto content = textOf(*quiet_, obj_.get(), text.get());
        if (!content.ok) return std::nullopt;
        return static_cast<std::int64_t>(toUtf16(content.utf8).size());
    }

    bool isSelectedTextSettable() override {
        std::lock_guard lock(busMutex());
        Ref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(obj_.get()));
        if (!editable) return false;
        return hasState(*quiet_, obj_.get(), ATSPI_STATE_EDITABLE);
    }

    bool setSelectedText(const std::string& utf8) override {
        std::lock_guard lock(busMutex());
        Ref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(obj_.get()));
        Ref<AtspiText> text(atspi_accessible_get_text_iface(obj_.get()));
        if (!editable || !text) return false;
        auto [start, end] = selection(text.get());
        if (start < 0) return false;
        bool ok = true;
        if (end > start) {
            ok = false;
            ask(*quiet_, obj_.get(), [&] {
                GErr err;
                ok = atspi_editable_text_delete_text(editable.get(), start, end, &err) && !err;
            });
            if (!ok) return false;
        }
        if (utf8.empty()) return true;
        ok = false;
        ask(*quiet_, obj_.get(), [&] {
            GErr err;
            ok = atspi_editable_text_insert_text(editable.get(), start, utf8.c_str(), static_cast<gint>(utf8.size()),
                                                 &err) &&
                 !err;
        });
        return ok;
    }

private:
    // The first selection, else the caret; offsets in characters; (-1, -1) when unreadable.
    std::pair<gint, gint> selection(AtspiText* text) {
        gint n = 0;
        ask(*quiet_, obj_.get(), [&] {
            GErr nErr;
            const gint count = atspi_text_get_n_selections(text, &nErr);
            if (!nErr) n = count;
        });
        if (n > 0) {
            std::optional<std::pair<gint, gint>> out;
            ask(*quiet_, obj_.get(), [&] {
                GErr err;
                AtspiRange* range = atspi_text_get_selection(text, 0, &err);
                if (range && !err)
                    out = std::pair<gint, gint>{std::min(range->start_offset, range->end_offset),
                                                std::max(range->start_offset, range->end_offset)};
                g_free(range);
            });
            if (out) return *out;
        }
        gint caret = -1;
        ask(*quiet_, obj_.get(), [&] {
            GErr err;
            const gint offset = atspi_text_get_caret_offset(text, &err);
            if (!err) caret = offset;
        });
        if (caret < 0) return {-1, -1};
        return {caret, caret};
    }

    Ref<AtspiAccessible> obj_;
    std::shared_ptr<QuietPeers> quiet_;
    std::int32_t pid_;
};

// ---- X11: the focused window's owner and window activation ----

class X11Session {
public:
    explicit X11Session(const std::string& name) : display_(x11::openDisplay(name)) {}
    ~X11Session() { x11::closeDisplay(display_); }
    Display* display() const { return display_; }

    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    std::optional<unsigned long> cardinal(Window w, const char* property, Atom type) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        x11::ErrorTrap trap;
        if (XGetWindowProperty(display_, w, atom(property), 0, 1, False, type, &actual, &format, &count, &after,
                               &data) != Success ||
            !data || count < 1 || format != 32) {
            if (data) XFree(data);
            return std::nullopt;
        }
        const unsigned long value = reinterpret_cast<unsigned long*>(data)[0];
        XFree(data);
        return value;
    }

    std::optional<std::int32_t> pidOfWindow(Window w) {
        // Walk up from the window to the first one that names its process.
        x11::ErrorTrap trap;
        for (int depth = 0; w && depth < 32; ++depth) {
            if (auto pid = cardinal(w, "_NET_WM_PID", XA_CARDINAL)) return static_cast<std::int32_t>(*pid);
            Window root = 0, parent = 0, *kids = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(display_, w, &root, &parent, &kids, &n)) return std::nullopt;
            if (kids) XFree(kids);
            if (parent == root) break;
            w = parent;
        }
        return std::nullopt;
    }

    std::optional<std::pair<std::int32_t, Window>> focusedOwner() {
        Window root = DefaultRootWindow(display_);
        if (auto active = cardinal(root, "_NET_ACTIVE_WINDOW", XA_WINDOW); active && active.value())
            if (auto pid = pidOfWindow(static_cast<Window>(*active))) return std::make_pair(*pid, static_cast<Window>(*active));
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        if (focus == None || focus == PointerRoot) return std::nullopt;
        if (auto pid = pidOfWindow(focus)) return std::make_pair(*pid, focus);
        return std::nullopt;
    }

    std::optional<std::string> windowClass(Window w) {
        x11::ErrorTrap trap;
        for (int depth = 0; w && depth < 32; ++depth) {
            XClassHint hint{};
            if (XGetClassHint(display_, w, &hint)) {
                std::string out = hint.res_class ? hint.res_class : "";
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
                if (!out.empty()) return out;
            }
            Window root = 0, parent = 0, *kids = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(display_, w, &root, &parent, &kids, &n)) break;
            if (kids) XFree(kids);
            if (parent == root) break;
            w = parent;
        }
        return std::nullopt;
    }

    // Mapped top-level windows of a process.
    std::vector<Window> windowsOf(std::int32_t pid) {
        std::vector<Window> out;
        x11::ErrorTrap trap;
        Window root = DefaultRootWindow(display_);
        std::function<void(Window, int)> walk = [&](Window w, int depth) {
            Window r = 0, parent = 0, *kids = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(display_, w, &r, &parent, &kids, &n)) return;
            for (unsigned int i = 0; i < n; ++i) {
                Window child = kids[i];
                XWindowAttributes attributes;
                if (!XGetWindowAttributes(display_, child, &attributes) || attributes.map_state != IsViewable) continue;
                if (auto p = cardinal(child, "_NET_WM_PID", XA_CARDINAL); p && static_cast<std::int32_t>(p.value()) == pid)
                    out.push_back(child);
                else if (depth < 2)
                    walk(child, depth + 1);  // a window manager's frame holds the client
            }
            if (kids) XFree(kids);
        };
        walk(root, 0);
        return out;
    }

    bool activate(Window w) {
        x11::ErrorTrap trap;
        Window root = DefaultRootWindow(display_);
        if (cardinal(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = w;
            event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;  // a pager-like request: honoured without a timestamp
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        } else {
            XRaiseWindow(display_, w);
            XSetInputFocus(display_, w, RevertToParent, CurrentTime);
        }
        XSync(display_, False);
        return trap.errors().empty();
    }

private:
    Display* display_;
};

}  // namespace

std::unique_lock<std::recursive_mutex> AtspiAccessibility::lockBus() {
    return std::unique_lock<std::recursive_mutex>(busMutex());
}

AtspiAccessibility::AtspiAccessibility(std::string displayName, int searchBound, std::optional<std::int32_t> ownPid)
    : displayName_(std::move(displayName)),
      searchBound_(searchBound),
      ownPid_(ownPid.value_or(static_cast<std::int32_t>(::getpid()))),
      quiet_(std::make_shared<QuietPeers>()) {}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isTrusted() {
    std::lock_guard lock(busMutex());
    if (!initialise()) return false;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return false;
    GErr err;
    atspi_accessible_get_child_count(desktop.get(), &err);
    return !err;
}

namespace {

// org.a11y.Status on the session bus: whether toolkits should expose their accessibility
// (GTK always does; Qt only when this is on or QT_LINUX_ACCESSIBILITY_ALWAYS_ON is set).
GDBusConnection* sessionBus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    return bus;
}

}  // namespace

void AtspiAccessibility::promptTrust() {
    std::lock_guard lock(busMutex());
    GDBusConnection* bus = sessionBus();
    if (!bus) return;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    g_object_unref(bus);
}

bool AtspiAccessibility::toolkitsEnabled() {
    std::lock_guard lock(busMutex());
    GDBusConnection* bus = sessionBus();
    if (!bus) return false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    bool enabled = false;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) enabled = g_variant_get_boolean(value);
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
    }
    if (error) g_error_free(error);
    g_object_unref(bus);
    return enabled;
}

void AtspiAccessibility::beginRound() { quiet_->clear(); }

std::optional<RunningApplication> AtspiAccessibility::frontmostApplication() {
    std::lock_guard lock(busMutex());
    X11Session x(displayName_);
    if (x.display()) {
        if (auto owner = x.focusedOwner()) {
            RunningApplication app{owner->first, {}, x.windowClass(owner->second)};
            for (auto& a : applications(*quiet_, searchBound_, ownPid_, owner->first)) {
                ask(*quiet_, a.get(), [&] {
                    GErr err;
                    if (gchar* name = atspi_accessible_get_name(a.get(), &err)) {
                        app.name = name;
                        g_free(name);
                    }
                });
                break;
            }
            if (app.name.empty() && app.bundleId) app.name = app.bundleId.value();
            return app;
        }
    }
    auto active = activeWindow(*quiet_, searchBound_, ownPid_);
    if (!active) return std::nullopt;
    RunningApplication app{pidOf(active->app.get()), {}, std::nullopt};
    ask(*quiet_, active->app.get(), [&] {
        GErr err;
        if (gchar* name = atspi_accessible_get_name(active->app.get(), &err)) {
            app.name = name;
            g_free(name);
        }
    });
    return app;
}

std::optional<std::int32_t> AtspiAccessibility::frontmostPid() {
    std::lock_guard lock(busMutex());
    X11Session x(displayName_);
    if (x.display())
        if (auto owner = x.focusedOwner()) return owner->first;
    auto active = activeWindow(*quiet_, searchBound_, ownPid_);
    if (!active) return std::nullopt;
    return pidOf(active->app.get());
}

std::shared_ptr<AccessibleElement> AtspiAccessibility::focusedElement(std::optional<std::int32_t> onlyPid) {
    std::lock_guard lock(busMutex());
    int visited = 0;
    if (auto active = activeWindow(*quiet_, searchBound_, ownPid_, onlyPid)) {
        if (auto found = findFocused(*quiet_, active->window.get(), visited, searchBound_))
            return std::make_shared<AtspiElement>(found, quiet_);
        return nullptr;
    }
    // No window claims to be active (no window manager): the first focused element shown.
    for (auto& app : applications(*quiet_, searchBound_, ownPid_, onlyPid))
        for (auto& window : children(*quiet_, app.get(), searchBound_)) {
            if (!hasState(*quiet_, window.get(), ATSPI_STATE_SHOWING)) continue;
            if (auto found = findFocused(*quiet_, window.get(), visited, searchBound_))
                return std::make_shared<AtspiElement>(found, quiet_);
        }
    return nullptr;
}

std::shared_ptr<AccessibleElement> AtspiAccessibility::focusedElement() { return focusedElement(std::nullopt); }

std::optional<ScreenRect> AtspiAccessibility::windowFrame(std::int32_t pid) {
    std::lock_guard lock(busMutex());
    for (auto& app : applications(*quiet_, searchBound_, ownPid_, pid)) {
        auto windows = children(*quiet_, app.get(), searchBound_);
        std::vector<AtspiAccessible*> order;
        for (auto& w : windows)
            if (hasState(*quiet_, w.get(), ATSPI_STATE_ACTIVE)) order.push_back(w.get());
        for (auto& w : windows)
            if (hasState(*quiet_, w.get(), ATSPI_STATE_SHOWING)) order.push_back(w.get());
        for (AtspiAccessible* w : order) {
            Ref<AtspiComponent> component(atspi_accessible_get_component_iface(w));
            if (!component) continue;
            std::optional<ScreenRect> rect;
            ask(*quiet_, w, [&] {
                GErr err;
                AtspiRect* r = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &err);
                if (r && !err) rect = ScreenRect{double(r->x), double(r->y), double(r->width), double(r->height)};
                g_free(r);
            });
            if (rect && rect->width > 0 && rect->height > 0) return rect;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> AtspiAccessibility::secureInputPid() {
    std::lock_guard lock(busMutex());
    auto element = focusedElement();
    if (element && element->isSecure()) return element->pid();
    return std::nullopt;
}

bool AtspiAccessibility::holdsSecureInput(std::int32_t pid) {
    std::lock_guard lock(busMutex());
    auto element = focusedElement(pid);
    return element && element->isSecure();
}

bool AtspiAccessibility::isRunning(std::int32_t pid) {
    if (pid <= 0) return false;
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return false;
    }
    return true;
}

bool AtspiAccessibility::activate(std::int32_t pid) {
    std::lock_guard lock(busMutex());
    X11Session x(displayName_);
    if (!x.display()) return false;
    auto windows = x.windowsOf(pid);
    if (windows.empty()) return false;
    return x.activate(windows.front());
}

std::string AtspiAccessibility::axRoleFor(const std::string& name) {
    static const std::map<std::string, std::string> roles = {
        {"push button", "AXButton"},       {"toggle button", "AXCheckBox"},  {"check box", "AXCheckBox"},
        {"radio button", "AXRadioButton"}, {"label", "AXStaticText"},        {"static", "AXStaticText"},
        {"caption", "AXStaticText"},       {"image", "AXImage"},             {"icon", "AXImage"},
        {"table row", "AXRow"},            {"table cell", "AXCell"},         {"tree", "AXOutline"},
        {"tree table", "AXOutline"},       {"tree item", "AXRow"},           {"table", "AXTable"},
        {"list", "AXList"},                {"list box", "AXList"},           {"list item", "AXCell"},
        {"menu", "AXMenu"},                {"popup menu", "AXMenu"},         {"menu item", "AXMenuItem"},
        {"check menu item", "AXMenuItem"}, {"radio menu item", "AXMenuItem"}, {"tearoff menu item", "AXMenuItem"},
        {"menu bar", "AXMenuBar"},         {"frame", "AXWindow"},            {"window", "AXWindow"},
        {"dialog", "AXWindow"},            {"alert", "AXWindow"},            {"file chooser", "AXWindow"},
        {"scroll bar", "AXScrollBar"},     {"slider", "AXSlider"},           {"page tab list", "AXTabGroup"},
        {"tool bar", "AXToolbar"},         {"combo box", "AXPopUpButton"},   {"link", "AXLink"},
        {"scroll pane", "AXScrollArea"},   {"viewport", "AXScrollArea"},     {"text", "AXTextField"},
        {"entry", "AXTextField"},          {"password text", "AXTextField"}, {"spin button", "AXTextField"},
        {"editbar", "AXTextField"},        {"paragraph", "AXTextArea"},      {"terminal", "AXTextArea"},
        {"panel", "AXGroup"},              {"filler", "AXGroup"},            {"section", "AXGroup"},
        {"form", "AXGroup"},               {"desktop frame", "AXGroup"},     {"document web", "AXWebArea"},
        {"document frame", "AXWebArea"},   {"document text", "AXTextArea"},  {"application", "AXApplication"},
    };
    auto it = roles.find(name);
    return it == roles.end() ? std::string("AXUnknown") : it->second;
}

}  // namespace platform
