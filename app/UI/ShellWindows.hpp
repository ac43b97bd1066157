#pragma once

#include "app/App/AppParts.hpp"
#include "platform/Signal.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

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
    // Called when the page changes (for widgets that show pages).
    std::function<void(MainTab)> onShowTab;

    QWidget* widget() const { return widget_; }

private:
    class Filter;
    QPointer<QWidget> widget_;
    std::unique_ptr<Filter> filter_;
    std::function<void()> willClose_;
};

// The main window until the pages land: a titled, resizable window (860 x 560, at least
// 720 x 460 including its frame) with a menu bar and the current page's name, its frame
// kept under "WendlowMain".
std::unique_ptr<QtWindow> makeStandInMainWindow(std::function<void()> becameKey);

// The first-run window until the onboarding steps land: 560 x 540, not resizable, kept out
// of the taskbar; its button finishes onboarding.
std::unique_ptr<QtWindow> makeStandInOnboardingWindow();

}  // namespace wendlow
