#include "app/UI/BrandWordmark.hpp"

#include "app/Support/Brand.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

namespace wendlow {

QColor toQColor(const RGBA& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

QFont wordmarkFont(double size) {
    QFont font(QStringLiteral("Avenir Next"));
    font.setStyleName(QStringLiteral("Heavy"));
    font.setWeight(QFont::Black);
    font.setPointSizeF(size);
    font.setStyleHint(QFont::SansSerif);
    font.setLetterSpacing(QFont::AbsoluteSpacing, size * -0.02);
    return font;
}

bool isDarkAppearance(const QWidget& widget) { return widget.palette().color(QPalette::Window).lightnessF() < 0.5; }

Wordmark::Wordmark(double size, QWidget* parent) : QWidget(parent), size_(size) {
    setAccessibleName(QString::fromStdString(Brand::name()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

WordmarkLayout Wordmark::layout() const { return WordmarkLayout::make(Brand::name(), size_, isDarkAppearance(*this)); }

QSize Wordmark::sizeHint() const {
    const QFontMetricsF metrics(wordmarkFont(size_));
    const auto l = layout();
    const double width = metrics.horizontalAdvance(QString::fromStdString(l.head + l.rest));
    return QSize(int(width) + 4, int(metrics.height()) + 2);
}

void Wordmark::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void Wordmark::paintEvent(QPaintEvent*) {
    const auto l = layout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = wordmarkFont(size_);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QString head = QString::fromStdString(l.head);
    const double baseline = metrics.ascent() + 1;
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, toQColor(l.gradientTop));
    gradient.setColorAt(1, toQColor(l.gradientBottom));
    painter.setPen(QPen(QBrush(gradient), 1));
    painter.drawText(QPointF(1, baseline), head);
    painter.setPen(toQColor(l.restColor));
    painter.drawText(QPointF(1 + metrics.horizontalAdvance(head), baseline), QString::fromStdString(l.rest));
}

}  // namespace wendlow
