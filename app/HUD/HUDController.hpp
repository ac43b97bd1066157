#pragma once

#include "app/App/AppState.hpp"
#include "app/HUD/HUDGeometry.hpp"
#include "platform/Clock.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Signal.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace wendlow {

// What the controller needs of the indicator window (HUDWindow on the desktop).
class HUDPanel {
public:
    virtual ~HUDPanel() = default;
    virtual void setFrame(const platform::ScreenRect& frame) = 0;
    virtual void orderFrontRegardless() = 0;  // show without activating the application
    virtual void orderOut() = 0;              // hide, keeping the window
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    virtual bool isVisible() const = 0;
    std::function<void()> onCopy = [] {};
    std::function<void()> onDismiss = [] {};
};

// The desktop's screens and pointer, in list order (the primary screen first).
class HUDScreens {
public:
    virtual ~HUDScreens() = default;
    virtual std::vector<ScreenInfo> screens() const = 0;
    virtual std::optional<ScreenPoint> mouseLocation() const = 0;
    virtual std::optional<std::size_t> mainScreen() const = 0;
};

// Owns the indicator panel: creates it on first use, puts it on the target's screen when a
// dictation starts, makes it take clicks only while the pill shows something, and hides it
// 0.48 s after the phase has gone back to idle. Main thread only.
class HUDController {
public:
    struct Environment {
        std::shared_ptr<platform::Clock> clock;
        platform::MainQueue* queue = nullptr;        // main queue; the process's when null
        std::shared_ptr<HUDScreens> screens;
        std::function<std::unique_ptr<HUDPanel>(AppState&)> makePanel;
    };

    static constexpr double hideDelaySeconds = 0.48;

    // The desktop controller: Qt screens, the HUDWindow panel, the steady clock.
    explicit HUDController(AppState& state);
    HUDController(AppState& state, Environment env);
    ~HUDController();
    HUDController(const HUDController&) = delete;
    HUDController& operator=(const HUDController&) = delete;

    std::function<void()> onCopy = [] {};
    std::function<void()> onDismiss = [] {};

    // Shows the panel on the screen holding most of the target window's frame (the screen
    // under the pointer when there is none).
    void present(const std::optional<platform::ScreenRect>& targetWindowFrame);
    template <class Target>
        requires requires(const Target& t) { t.windowFrame; }
    void present(const Target* target) {
        present(target ? std::optional<platform::ScreenRect>(target->windowFrame) : std::nullopt);
    }
    void dismiss();

    // The screen pickers, over the environment's screens.
    std::optional<std::size_t> screen(const std::optional<platform::ScreenRect>& containing) const;
    std::optional<std::size_t> screenUnderMouse() const;

    HUDPanel* window() const { return window_.get(); }

private:
    void watchPhase();
    void makeWindow();
    platform::MainQueue& queue() const;

    AppState& state_;
    Environment env_;
    std::unique_ptr<HUDPanel> window_;
    platform::Timer hideTimer_;
    std::shared_ptr<bool> hideCancelled_;
    platform::Subscription phaseWatch_;
    std::shared_ptr<HUDController*> self_;  // cleared on destruction: late tasks do nothing
};

}  // namespace wendlow
