#include "platform/Keys/X11KeyboardLayout.hpp"

#include "platform/Keys/X11Display.hpp"
#include "platform/Keys/KeysymMap.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <xkbcommon/xkbcommon.h>

#include <mutex>

namespace platform {

namespace {

// The printable text of a keysym; control characters and keysyms without text give nothing.
std::optional<std::string> printable(KeySym sym) {
    char buffer[16];
    const int n = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(sym), buffer, sizeof buffer);
    if (n <= 1) return std::nullopt;  // n counts the terminating zero
    const auto first = static_cast<unsigned char>(buffer[0]);
    if (first < 0x20 || first == 0x7F) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n - 1));
}

}  // namespace

struct X11KeyboardLayout::Impl {
    std::string displayName;
    std::mutex mutex;
    Display* display = nullptr;
    bool failed = false;

    ~Impl() { x11::closeDisplay(display); }

    Display* connection() {
        if (!display && !failed) {
            display = x11::openDisplay(displayName);
            failed = display == nullptr;
        }
        return display;
    }
};

X11KeyboardLayout::X11KeyboardLayout(std::string displayName) : impl_(std::make_unique<Impl>()) {
    impl_->displayName = std::move(displayName);
}

X11KeyboardLayout::~X11KeyboardLayout() = default;

std::optional<std::string> X11KeyboardLayout::character(std::uint16_t keyCode) {
    std::lock_guard lock(impl_->mutex);
    Display* display = impl_->connection();
    if (!display) return std::nullopt;
    x11::ErrorTrap trap;
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) return std::nullopt;
    XkbStateRec state{};
    const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    std::optional<std::string> out;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code && !out; ++kc) {
        const auto key = static_cast<KeyCode>(kc);
        const int groups = XkbKeyNumGroups(xkb, key);
        if (groups < 1 || XkbKeyGroupWidth(xkb, key, 0) < 1) continue;
        if (x11::keyCodeForKeysym(XkbKeySymEntry(xkb, key, 0, 0)) != keyCode) continue;
        const int g = group < groups ? group : group % groups;  // XKB wraps groups a key lacks
        const int width = XkbKeyGroupWidth(xkb, key, g);
        if (width < 1) continue;
        out = printable(XkbKeySymEntry(xkb, key, 0, g));
        if (!out && width > 1) {
            const KeySym numberLevel = XkbKeySymEntry(xkb, key, 1, g);
            if (IsKeypadKey(numberLevel)) out = printable(numberLevel);
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return out;
}

bool X11KeyboardLayout::hasKey(std::uint16_t keyCode) {
    const auto sym = x11::keysymForKeyCode(keyCode);
    if (!sym) return false;
    std::lock_guard lock(impl_->mutex);
    Display* display = impl_->connection();
    if (!display) return true;
    // Read afresh, as for the texts: a keymap loaded since is seen at once.
    x11::ErrorTrap trap;
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) return true;
    bool found = false;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code && !found; ++kc) {
        const auto key = static_cast<KeyCode>(kc);
        for (int g = 0; g < XkbKeyNumGroups(xkb, key) && !found; ++g)
            for (int level = 0; level < XkbKeyGroupWidth(xkb, key, g) && !found; ++level)
                found = XkbKeySymEntry(xkb, key, level, g) == static_cast<KeySym>(*sym);
    }
    XkbFreeKeyboard(xkb, 0, True);
    return found;
}

}  // namespace platform
