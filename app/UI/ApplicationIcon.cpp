#include "app/UI/ApplicationIcon.hpp"

#include "app/UI/BrandColor.hpp"
#include "app/UI/BrandWave.hpp"
#include "app/UI/BrandWordmark.hpp"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>

namespace wendlow {

QPixmap applicationIcon(int side, qreal ratio) {
    QPixmap pixmap(int(side * ratio), int(side * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) {
        appIcon.paint(&p, QRect(0, 0, side, side));
        return pixmap;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(BrandColor::violet));
    const double radius = side * 19.0 / 84.0;
    p.drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
    // The menu-bar glyph (18 points high) grown to the tile: 2.5 times at 84 points.
    const double grow = 2.5 * side / 84.0;
    QImage glyph = BrandWave::glyphImage(18, 1, BrandWave::glyphHeights(), ratio * grow);
    QPainter tint(&glyph);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(glyph.rect(), Qt::white);
    tint.end();
    const QSizeF size(glyph.width() / ratio, glyph.height() / ratio);
    p.drawImage(QRectF((side - size.width()) / 2, (side - size.height()) / 2, size.width(), size.height()), glyph);
    return pixmap;
}

}  // namespace wendlow
