#include "app/UI/ShellWindows.hpp"

#include "app/Support/Brand.hpp"
#include "app/UI/OnboardingWindow.hpp"
#include "app/UI/SettingsPage.hpp"
#include "app/UI/StylePage.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace wendlow {

namespace {

void centre(QWidget* w) {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

}  // namespace

class QtWindow::Filter final : public QObject {
public:
    std::function<void()> onClose;
    std::function<void()> onActivate;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close && onClose) onClose();
        if (e->type() == QEvent::WindowActivate && onActivate) onActivate();
        return false;
    }
};

QtWindow::QtWindow(QWidget* widget) : widget_(widget), filter_(std::make_unique<Filter>()) {
    widget_->installEventFilter(filter_.get());
    filter_->onClose = [this] {
        if (willClose_) willClose_();
    };
}

QtWindow::~QtWindow() {
    if (widget_) {
        widget_->removeEventFilter(filter_.get());
        widget_->deleteLater();
    }
}

void QtWindow::show() {
    if (!widget_) return;
    widget_->show();
    widget_->raise();
    widget_->activateWindow();
}

void QtWindow::close() {
    if (widget_) widget_->close();
}

bool QtWindow::isVisible() const { return widget_ && widget_->isVisible(); }

void QtWindow::setTitle(const std::string& title) {
    if (widget_) widget_->setWindowTitle(QString::fromStdString(title));
}

std::string QtWindow::title() const { return widget_ ? widget_->windowTitle().toStdString() : std::string(); }

void QtWindow::setOnWillClose(std::function<void()> f) { willClose_ = std::move(f); }

void QtWindow::showTab(MainTab tab) {
    if (onShowTab) onShowTab(tab);
}

std::string QtWindow::frameText() const {
    const QRect g = widget_ ? widget_->frameGeometry() : QRect();
    return "{{" + std::to_string(g.x()) + ", " + std::to_string(g.y()) + "}, {" + std::to_string(g.width()) + ", " +
           std::to_string(g.height()) + "}}";
}

std::unique_ptr<QtWindow> makeMainWindow(MainWindowContext context, MainTab initial,
                                         SettingsModel::Services settings, std::function<void()> becameKey) {
    AppState& state = context.state;
    auto* w = new MainWindow(std::move(context), initial);
    w->setObjectName("WendlowMain");
    w->setMinimumSize(720, 460);
    w->setPageFactory(MainTab::style, [](QWidget* parent) -> QWidget* { return new StylePage(parent); });
    w->setPageFactory(MainTab::settings, [&state, settings](QWidget* parent) -> QWidget* {
        return new SettingsPage(state, parent, settings);
    });
    auto window = std::make_unique<QtWindow>(w);
    window->onShowTab = [w](MainTab tab) { w->select(tab); };
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, w, [w, becameKey](QWindow* focus) {
        if (focus && w->windowHandle() == focus && becameKey) becameKey();
    });
    return window;
}

std::unique_ptr<QtWindow> makeOnboardingWindow(AppState& state, bool revisiting, OnboardingServices services) {
    auto* w = new QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    w->setObjectName("WendlowOnboarding");
    w->setWindowTitle(QString::fromStdString(Brand::name()));
    w->setFixedSize(560, 540);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OnboardingView(std::make_unique<OnboardingFlow>(state, revisiting, std::move(services)), w));
    centre(w);
    return std::make_unique<QtWindow>(w);
}

}  // namespace wendlow
