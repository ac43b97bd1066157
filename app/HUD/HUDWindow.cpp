#include "app/HUD/HUDWindow.hpp"

#include "app/HUD/Compositor.hpp"
#include "app/HUD/HUDView.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace wendlow {

HUDWindow::HUDWindow(AppState& state, std::shared_ptr<platform::Clock> clock, platform::MainQueue* queue)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle("Wendlow indicator");
    setFixedSize(int(HUDGeometry::panelWidth), int(HUDGeometry::panelHeight));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new HUDView(state, [this] { onCopy(); }, [this] { onDismiss(); }, std::move(clock), queue, this);
    layout->addWidget(view_);
    // The top-level window takes the pill's shape, so that outside the pill nothing is drawn
    // (no black band without a compositor) and clicks reach the windows below.
    view_->onShapeChanged = [this] { applyShape(); };
    applyShape();
    // Clicks pass through while nothing is shown.
    setWindowFlag(Qt::WindowTransparentForInput, true);
}

void HUDWindow::setFrame(const platform::ScreenRect& f) {
    setGeometry(int(f.x), int(f.y), int(f.width), int(f.height));
}

void HUDWindow::applyShape() { setMask(view_->shape().translated(view_->pos())); }

void HUDWindow::orderFrontRegardless() {
    // Shadows blend only where a compositor runs; otherwise the shape is the capsule alone.
    view_->setShadowInShape(compositorRunning());
    applyShape();
    show();
    raise();
}

void HUDWindow::orderOut() { hide(); }

void HUDWindow::setIgnoresMouseEvents(bool ignores) {
    ignoresMouse_ = ignores;
    // On the native window, so that it is not recreated (and keeps its place) when it changes.
    if (QWindow* w = windowHandle()) w->setFlag(Qt::WindowTransparentForInput, ignores);
    else setWindowFlag(Qt::WindowTransparentForInput, ignores);
}

std::vector<ScreenInfo> QtScreens::screens() const {
    std::vector<ScreenInfo> out;
    QList<QScreen*> list = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) {
        list.removeAll(primary);
        list.prepend(primary);
    }
    for (QScreen* s : list) {
        const QRect g = s->geometry(), a = s->availableGeometry();
        out.push_back({{double(g.x()), double(g.y()), double(g.width()), double(g.height())},
                       {double(a.x()), double(a.y()), double(a.width()), double(a.height())}});
    }
    return out;
}

std::optional<ScreenPoint> QtScreens::mouseLocation() const {
    const QPoint p = QCursor::pos();
    return ScreenPoint{double(p.x()), double(p.y())};
}

std::optional<std::size_t> QtScreens::mainScreen() const {
    if (!QGuiApplication::primaryScreen()) return std::nullopt;
    return 0;
}

}  // namespace wendlow
