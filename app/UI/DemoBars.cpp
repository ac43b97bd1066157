#include "app/UI/DemoBars.hpp"

#include "app/HUD/LevelBars.hpp"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace wendlow {

DemoBars::DemoBars(int bars, double barWidth, double gap, QColor colour, QSizeF frame, QWidget* parent)
    : QWidget(parent), bars_(bars), barWidth_(barWidth), gap_(gap), colour_(colour), frame_(frame) {
    setFixedSize(int(std::ceil(frame.width())), int(std::ceil(frame.height())));
    setAccessibleName(QString());
    frames_ = new QTimer(this);
    frames_->setInterval(33);
    connect(frames_, &QTimer::timeout, this, [this] { update(); });
    clock_.start();
}

bool DemoBars::animating() const { return frames_->isActive(); }

std::vector<double> DemoBars::heightsAt(double t) const {
    return LevelBars::demoHeights(bars_, barWidth_, frame_.height(), t);
}

void DemoBars::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    frames_->start();
}

void DemoBars::hideEvent(QHideEvent* e) {
    frames_->stop();
    QWidget::hideEvent(e);
}

void DemoBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto rects = LevelBars::layout(heightsAt(double(clock_.elapsed()) / 1000.0), barWidth_, gap_,
                                         frame_.width(), frame_.height(), devicePixelRatioF());
    p.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const auto& b = rects[i];
        QColor c = colour_;
        c.setAlphaF(float(colour_.alphaF() * LevelBars::barAlpha(int(i), int(rects.size()))));
        p.setBrush(c);
        p.drawRoundedRect(QRectF(b.centerX - b.width / 2, b.centerY - b.height / 2, b.width, b.height), b.width / 2,
                          b.width / 2);
    }
}

}  // namespace wendlow
