#pragma once

#include "platform/Keys/KeyboardLayout.hpp"

#include <memory>
#include <string>

namespace platform {

// The X server's keyboard layout through XKB. The key of an application key code is the one
// the trigger-key tap reads as that code (its keysym in the first group); its text is the
// keysym of the group active now at the first level (for keypad keys with no text there,
// the number level). The keymap and the active group are read afresh on every call, so a
// layout switch shows at once. The connection opens on first use; safe from any thread.
class X11KeyboardLayout : public KeyboardLayout {
public:
    // Empty display name: $DISPLAY.
    explicit X11KeyboardLayout(std::string displayName = {});
    ~X11KeyboardLayout() override;
    X11KeyboardLayout(const X11KeyboardLayout&) = delete;
    X11KeyboardLayout& operator=(const X11KeyboardLayout&) = delete;

    std::optional<std::string> character(std::uint16_t keyCode) override;
    bool hasKey(std::uint16_t keyCode) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
