// The model first: Qt's keyword macros must not reach platform/Signal.hpp.
#include "app/UI/SettingsModel.hpp"
#include "app/HUD/LevelBars.hpp"
#include "app/HUD/PillPainter.hpp"

#include "app/UI/SettingsIndicator.hpp"

#include "app/UI/BrandWordmark.hpp"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <cmath>

namespace wendlow {

namespace {

constexpr int cellW = 44, cellH = 30, gridInset = 4;
constexpr int swatchCell = 26, swatchGap = 8;

Prefs::HUDPosition positionAt(int index) { return static_cast<Prefs::HUDPosition>(index); }

int cellIndexAt(const QPoint& p) {
    const int col = (p.x() - gridInset) / cellW, row = (p.y() - gridInset) / cellH;
    if (p.x() < gridInset || p.y() < gridInset || col < 0 || col > 2 || row < 0 || row > 1) return -1;
    return row * 3 + col;
}

int swatchIndexAt(const QPoint& p) {
    const int i = p.x() / (swatchCell + swatchGap);
    if (i < 0 || i >= 7 || p.x() - i * (swatchCell + swatchGap) >= swatchCell) return -1;
    return i;
}

}  // namespace

RGBA AccentPalette::color(Prefs::Accent accent) {
    // The indicator's own palette; "system" follows the desktop's highlight colour.
    const QColor h = QApplication::palette().color(QPalette::Highlight);
    const Rgba c = Theme::color(accent, Rgba{h.redF(), h.greenF(), h.blueF(), 1});
    return {c.r, c.g, c.b, c.a};
}

const char* AccentPalette::label(Prefs::Accent accent) {
    static constexpr const char* labels[] = {"None", "System", "Blue", "Purple", "Pink", "Green", "Amber"};
    return labels[static_cast<int>(accent)];
}

// PositionGrid

PositionGrid::PositionGrid(QWidget* parent) : QWidget(parent) {
    setFixedSize(cellW * 3 + 2 * gridInset, cellH * 2 + 2 * gridInset + 6);
    setAccessibleName("Indicator position");
    setMouseTracking(true);
}

const char* PositionGrid::helpLabel(Prefs::HUDPosition p) {
    static constexpr const char* labels[] = {"Top left",    "Top center",    "Top right",
                                             "Bottom left", "Bottom center", "Bottom right"};
    return labels[static_cast<int>(p)];
}

int PositionGrid::selectedIndex(const std::string& stored) {
    auto p = fromString<Prefs::HUDPosition>(stored);
    return p ? static_cast<int>(*p) : -1;
}

void PositionGrid::choose(Prefs::HUDPosition p) {
    SettingsModel::set(Prefs::Key::hudPosition, toString(p));
    update();
    if (onChange) onChange();
}

void PositionGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0.5, 0.5, width() - 1, height() - 7);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::AlternateBase));
    p.drawRoundedRect(frame, 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Mid));
    p.drawRoundedRect(QRectF(width() / 2.0 - 15, frame.bottom() - 1.5 + 7 - 3, 30, 3), 1.5, 1.5);
    const int selected = selectedIndex(SettingsModel::text(Prefs::Key::hudPosition));
    for (int i = 0; i < 6; ++i) {
        const QPointF centre(gridInset + (i % 3) * cellW + cellW / 2.0, gridInset + (i / 3) * cellH + cellH / 2.0);
        const bool on = i == selected;
        const double w = on ? 22 : 12;
        QColor c = on ? toQColor(BrandColor::violet) : palette().color(QPalette::WindowText);
        if (!on) c.setAlphaF(0.25f);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(centre.x() - w / 2, centre.y() - 3, w, 6), 3, 3);
    }
}

void PositionGrid::mousePressEvent(QMouseEvent* event) {
    const int i = cellIndexAt(event->position().toPoint());
    if (i >= 0) choose(positionAt(i));
}

bool PositionGrid::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int i = cellIndexAt(help->pos());
        if (i >= 0) QToolTip::showText(help->globalPos(), helpLabel(positionAt(i)), this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

// AccentSwatches

AccentSwatches::AccentSwatches(QWidget* parent) : QWidget(parent) {
    setFixedSize(7 * swatchCell + 6 * swatchGap, swatchCell);
    setAccessibleName("Accent");
}

void AccentSwatches::choose(Prefs::Accent accent) {
    SettingsModel::set(Prefs::Key::accent, toString(accent));
    update();
    if (onChange) onChange();
}

void AccentSwatches::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto selected = fromString<Prefs::Accent>(SettingsModel::text(Prefs::Key::accent));
    for (int i = 0; i < 7; ++i) {
        const auto accent = static_cast<Prefs::Accent>(i);
        const QPointF centre(i * (swatchCell + swatchGap) + swatchCell / 2.0, swatchCell / 2.0);
        const QRectF circle(centre.x() - 10, centre.y() - 10, 20, 20);
        if (accent == Prefs::Accent::mono) {
            QLinearGradient g(circle.topLeft(), circle.bottomLeft());
            g.setColorAt(0, Qt::white);
            g.setColorAt(1, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
            p.setBrush(g);
        } else {
            p.setBrush(toQColor(AccentPalette::color(accent)));
        }
        p.setPen(QPen(palette().color(QPalette::Mid), 0.5));
        p.drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
        if (selected == accent) {
            p.setPen(QPen(AccentPalette::darkCheckmark(accent) ? Qt::black : Qt::white, 1.6));
            p.drawPolyline(QPolygonF({centre + QPointF(-3.5, 0), centre + QPointF(-1, 2.5), centre + QPointF(3.5, -2.5)}));
        }
    }
}

void AccentSwatches::mousePressEvent(QMouseEvent* event) {
    const int i = swatchIndexAt(event->position().toPoint());
    if (i >= 0) choose(static_cast<Prefs::Accent>(i));
}

bool AccentSwatches::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int i = swatchIndexAt(help->pos());
        if (i >= 0) QToolTip::showText(help->globalPos(), AccentPalette::label(static_cast<Prefs::Accent>(i)), this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

// PillPreview

namespace {

// Room for the shadow around the capsule, and the outer margin of 6 points above and below.
constexpr double shadowRoom = 12, outerMargin = 6;

}  // namespace

PillPreview::PillPreview(QWidget* parent) : QWidget(parent) {
    const double pillW = PillChrome::width(barsWidth), pillH = barsHeight + 2 * PillChrome::paddingY;
    setFixedSize(int(std::ceil(pillW + 2 * shadowRoom)), int(std::ceil(pillH + 2 * outerMargin + shadowRoom)));
    frames_ = new QTimer(this);
    frames_->setInterval(33);
    connect(frames_, &QTimer::timeout, this, [this] { update(); });
    demoClock_.start();
}

void PillPreview::set(Prefs::Accent accent, Prefs::PillLook look, Prefs::PillShadow shadow) {
    accent_ = accent;
    look_ = look;
    shadow_ = shadow;
    update();
}

Rgba PillPreview::barColor() const {
    const RGBA c = AccentPalette::color(accent_);
    return {c.red, c.green, c.blue, c.alpha};
}

bool PillPreview::animating() const { return frames_->isActive(); }

std::vector<double> PillPreview::demoHeights(double t) { return LevelBars::demoHeights(bars, barWidth, barsHeight, t); }

void PillPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    frames_->start();
}

void PillPreview::hideEvent(QHideEvent* event) {
    frames_->stop();
    QWidget::hideEvent(event);
}

void PillPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double pillW = PillChrome::width(barsWidth), pillH = barsHeight + 2 * PillChrome::paddingY;
    const QRectF pill((width() - pillW) / 2, outerMargin, pillW, pillH);
    paintPillChrome(p, pill, chrome());

    // The bars in demo mode, framed to 84 × 20 at the pill's centre.
    const QRectF frame(pill.center().x() - barsWidth / 2, pill.center().y() - barsHeight / 2, barsWidth, barsHeight);
    const auto heights = demoHeights(double(demoClock_.elapsed()) / 1000.0);
    const auto rects = LevelBars::layout(heights, barWidth, barGap, barsWidth, barsHeight, devicePixelRatioF());
    const Rgba bar = barColor();
    p.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const auto& b = rects[i];
        p.setBrush(QColor::fromRgbF(float(bar.r), float(bar.g), float(bar.b),
                                    float(bar.a * LevelBars::barAlpha(int(i), int(rects.size())))));
        const QRectF r(frame.left() + b.centerX - b.width / 2, frame.top() + b.centerY - b.height / 2, b.width,
                       b.height);
        p.drawRoundedRect(r, b.width / 2, b.width / 2);
    }
}

}  // namespace wendlow
