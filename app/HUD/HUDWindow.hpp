#pragma once

#include "app/HUD/HUDController.hpp"

#include <QWidget>

namespace wendlow {

class HUDView;

// The indicator panel: a frameless, always-on-top tool window of 720 x 120 that never takes
// the keyboard focus and hosts the pill (HUDView). Shown without activating the application.
class HUDWindow : public QWidget, public HUDPanel {
    Q_OBJECT
public:
    explicit HUDWindow(AppState& state, std::shared_ptr<platform::Clock> clock = nullptr,
                       platform::MainQueue* queue = nullptr);

    void setFrame(const platform::ScreenRect& frame) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    void setIgnoresMouseEvents(bool ignores) override;
    bool isVisible() const override { return QWidget::isVisible(); }
    bool ignoresMouseEvents() const { return ignoresMouse_; }

    HUDView* view() const { return view_; }

private:
    void applyShape();
    HUDView* view_;
    bool ignoresMouse_ = true;
};

// The desktop's screens from Qt (QGuiApplication::screens(), the primary first).
class QtScreens : public HUDScreens {
public:
    std::vector<ScreenInfo> screens() const override;
    std::optional<ScreenPoint> mouseLocation() const override;
    std::optional<std::size_t> mainScreen() const override;
};

}  // namespace wendlow
