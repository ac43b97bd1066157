#include "app/UI/ShellWindows.hpp"

#include "app/Support/Brand.hpp"
#include "app/Support/Notifications.hpp"
#include "platform/Defaults.hpp"
#include "platform/NotificationCenter.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <sstream>

namespace wendlow {

namespace {

constexpr const char* frameKey = "NSWindow Frame WendlowMain";

platform::Defaults& windowDefaults() {
    static platform::Defaults d(platform::Defaults::fileForDomain(std::string(platform::Defaults::standardDomain) +
                                                                  ".windows"));
    return d;
}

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

namespace {

class StandInMain final : public QMainWindow {
public:
    StandInMain() {
        label_ = new QLabel(this);
        label_->setAlignment(Qt::AlignCenter);
        label_->setStyleSheet("font-size: 28px;");
        setCentralWidget(label_);
        // The page follows the page notification, as the real pages do.
        tabSub_ = platform::NotificationCenter::defaultCenter().addObserver(
            wendlowShowTab, [this](const platform::Notification& n) {
                if (const auto* tab = std::any_cast<MainTab>(&n.object)) showPage(*tab);
            });
    }
    void showPage(MainTab tab) {
        label_->setText(QString::fromStdString(Brand::name()) + " \u2014 " + pageTitle(tab));
        setWindowTitle(pageTitle(tab));
    }
    void saveFrame() {
        const QRect g = geometry();
        std::ostringstream s;
        s << g.x() << ' ' << g.y() << ' ' << g.width() << ' ' << g.height();
        windowDefaults().set(frameKey, s.str());
    }

protected:
    void moveEvent(QMoveEvent* e) override {
        QMainWindow::moveEvent(e);
        if (isVisible()) saveFrame();
    }
    void resizeEvent(QResizeEvent* e) override {
        QMainWindow::resizeEvent(e);
        if (isVisible()) saveFrame();
    }

private:
    QLabel* label_;
    platform::Subscription tabSub_;
};

}  // namespace

std::unique_ptr<QtWindow> makeStandInMainWindow(std::function<void()> becameKey) {
    auto* w = new StandInMain();
    w->setObjectName("WendlowMain");
    w->resize(860, 560);
    // The minimum is for the whole frame; without a frame yet, the content is close enough.
    w->setMinimumSize(720, 460);
    centre(w);
    if (const auto saved = windowDefaults().string(frameKey)) {
        std::istringstream s(*saved);
        int x, y, width, height;
        if (s >> x >> y >> width >> height && width >= 720 && height >= 460) w->setGeometry(x, y, width, height);
    }
    auto window = std::make_unique<QtWindow>(w);
    window->onShowTab = [w](MainTab tab) { w->showPage(tab); };
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, w, [w, becameKey](QWindow* focus) {
        if (focus && w->windowHandle() == focus && becameKey) becameKey();
    });
    return window;
}

std::unique_ptr<QtWindow> makeStandInOnboardingWindow() {
    auto* w = new QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    w->setObjectName("WendlowOnboarding");
    w->setWindowTitle(QString::fromStdString(Brand::name()));
    w->setFixedSize(560, 540);
    auto* layout = new QVBoxLayout(w);
    auto* title = new QLabel("Welcome to " + QString::fromStdString(Brand::name()), w);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("font-size: 26px; font-weight: 600;");
    auto* body = new QLabel("Hold the trigger key anywhere and speak; release it and your words are typed.", w);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    auto* done = new QPushButton("Get Started", w);
    QObject::connect(done, &QPushButton::clicked, w,
                     [] { platform::NotificationCenter::defaultCenter().post(wendlowOnboardingDone); });
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(body);
    layout->addStretch();
    layout->addWidget(done, 0, Qt::AlignCenter);
    centre(w);
    return std::make_unique<QtWindow>(w);
}

}  // namespace wendlow
