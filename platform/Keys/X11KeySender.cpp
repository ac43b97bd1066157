#include "platform/Keys/X11KeySender.hpp"

#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/X11Display.hpp"
#include "platform/Keys/KeysymMap.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {

struct X11KeySender::Impl {
    std::string displayName;
    Display* display = nullptr;
    std::mutex mutex;

    ~Impl() { x11::closeDisplay(display); }

    Display* connection() {
        if (display) return display;
        display = x11::openDisplay(displayName);
        if (!display) {
            const char* env = std::getenv("DISPLAY");
            throw KeySenderError(KeySenderFailure::noDisplay,
                                 displayName.empty() ? (env ? env : "DISPLAY is not set") : displayName);
        }
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
            x11::closeDisplay(display);
            display = nullptr;
            throw KeySenderError(KeySenderFailure::sendFailed, "the X server has no XTest");
        }
        return display;
    }

    KeyCode keycodeFor(std::uint16_t code) {
        const auto sym = x11::keysymForKeyCode(code);
        const KeyCode kc = sym ? XKeysymToKeycode(display, *sym) : 0;
        if (!kc) throw KeySenderError(KeySenderFailure::unknownKey, "key " + std::to_string(code));
        return kc;
    }

    // The modifier keys held now, as X keycodes.
    std::vector<KeyCode> heldModifierKeys(std::uint64_t* flags) {
        char keymap[32];
        XQueryKeymap(display, keymap);
        std::vector<KeyCode> held;
        std::uint64_t f = 0;
        for (int kc = 8; kc < 256; ++kc) {
            if (!(keymap[kc / 8] & (1 << (kc % 8)))) continue;
            const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(kc), 0, 0);
            const auto code = x11::keyCodeForKeysym(sym);
            if (!code) continue;
            const auto flag = keys::flagForModifierKey(*code);
            if (!flag) continue;
            f |= flag;
            held.push_back(static_cast<KeyCode>(kc));
        }
        if (flags) *flags = f;
        return held;
    }
};

X11KeySender::X11KeySender(std::string displayName) : impl_(std::make_unique<Impl>()) {
    impl_->displayName = std::move(displayName);
}

X11KeySender::~X11KeySender() = default;

std::uint64_t X11KeySender::heldModifiers() {
    std::lock_guard lock(impl_->mutex);
    impl_->connection();
    std::uint64_t flags = 0;
    impl_->heldModifierKeys(&flags);
    return flags;
}

void X11KeySender::sendKey(std::uint16_t keyCode, bool press) {
    std::lock_guard lock(impl_->mutex);
    Display* display = impl_->connection();
    XTestFakeKeyEvent(display, impl_->keycodeFor(keyCode), press ? True : False, CurrentTime);
    XSync(display, False);
}

void X11KeySender::sendShortcut(std::uint16_t keyCode, std::uint64_t modifiers) {
    std::lock_guard lock(impl_->mutex);
    Display* display = impl_->connection();
    const KeyCode key = impl_->keycodeFor(keyCode);
    std::vector<KeyCode> wanted;
    const std::pair<std::uint64_t, std::uint16_t> modifierKeys[] = {
        {keys::flagControl, keys::kControl}, {keys::flagShift, keys::kShift}, {keys::flagOption, keys::kOption},
        {keys::flagCommand, keys::kCommand}, {keys::flagFunction, keys::kFunction}};
    for (const auto& [flag, code] : modifierKeys)
        if (modifiers & flag) wanted.push_back(impl_->keycodeFor(code));

    const auto held = impl_->heldModifierKeys(nullptr);
    for (KeyCode kc : held) XTestFakeKeyEvent(display, kc, False, CurrentTime);
    for (KeyCode kc : wanted) XTestFakeKeyEvent(display, kc, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
    // Give the user's held modifiers back, so the keyboard state matches their fingers.
    for (KeyCode kc : held) XTestFakeKeyEvent(display, kc, True, CurrentTime);
    XSync(display, False);
}

}  // namespace platform
