#pragma once

#include "platform/Keys/KeyTap.hpp"

#include <memory>

namespace platform {

// The session's key events on X11: XInput 2 raw key events on the root window (every
// physical and XTest key), read on the thread "wendlow.hotkey" over a connection of its
// own. Swallowed combinations are grabbed on the root window (also with Caps Lock and
// Num Lock on); a combination another client has grabbed fails with keyTaken. After a
// grabbed key press the keyboard is let go at once, so keys typed while the trigger is
// held still reach the focused window. Modifier keys are never grabbed: they always pass.
class X11KeyTap : public KeyTap {
public:
    // Empty display name: $DISPLAY.
    explicit X11KeyTap(std::string displayName = {});
    ~X11KeyTap() override;
    X11KeyTap(const X11KeyTap&) = delete;
    X11KeyTap& operator=(const X11KeyTap&) = delete;

    void start(Handler handler) override;
    void stop() override;
    bool isRunning() const override;
    void setSwallowed(const std::vector<KeyCombo>& combos) override;

private:
    struct Impl;
    std::string displayName_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
