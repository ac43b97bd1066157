#pragma once

#include "app/App/AppParts.hpp"
#include "app/UI/MainWindow.hpp"
#include "app/UI/OnboardingFlow.hpp"
#include "app/UI/SettingsModel.hpp"
#include "platform/Signal.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace wendlow {

// A WindowPort over a Qt top-level widget: forwards close events to the delegate.
class QtWindow final : public WindowPort {
public:
    explicit QtWindow(QWidget* widget);  // takes ownership
    ~QtWindow() override;
    void show() override;
    void close() override;
    bool isVisible() const override;
    void setTitle(const std::string& title) override;
    std::string title() const override;
    void setOnWillClose(std::function<void()> f) override;
    void showTab(MainTab tab) override;
    std::string frameText() const override;
    // Called when the page changes (for widgets that show pages).
    std::function<void(MainTab)> onShowTab;

    QWidget* widget() const { return widget_; }

private:
    class Filter;
    QPointer<QWidget> widget_;
    std::unique_ptr<Filter> filter_;
    std::function<void()> willClose_;
};

// The main window over `context`, opened on `initial`, with the Style and Settings pages
// plugged in. `becameKey` is called whenever it becomes the focused window.
std::unique_ptr<QtWindow> makeMainWindow(MainWindowContext context, MainTab initial,
                                         SettingsModel::Services settings, std::function<void()> becameKey);

// The first-run window: 560 x 540, not resizable, kept out of the taskbar, showing the
// onboarding steps. `revisiting`: onboarding had been completed before.
std::unique_ptr<QtWindow> makeOnboardingWindow(AppState& state, bool revisiting, OnboardingServices services);

}  // namespace wendlow
