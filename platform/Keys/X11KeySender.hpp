#pragma once

#include "platform/Keys/KeySender.hpp"

#include <memory>
#include <string>

namespace platform {

// Synthetic keys through XTest. Held modifiers are read from the keyboard's key state.
// Safe to use from one thread at a time.
class X11KeySender : public KeySender {
public:
    // Empty display name: $DISPLAY. The connection opens on first use.
    explicit X11KeySender(std::string displayName = {});
    ~X11KeySender() override;
    X11KeySender(const X11KeySender&) = delete;
    X11KeySender& operator=(const X11KeySender&) = delete;

    std::uint64_t heldModifiers() override;
    void sendShortcut(std::uint16_t keyCode, std::uint64_t modifiers) override;
    // Presses or releases one key (for tests and key-by-key input).
    void sendKey(std::uint16_t keyCode, bool press);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
