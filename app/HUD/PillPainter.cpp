#include "app/HUD/PillPainter.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

namespace wendlow {

void paintPillChrome(QPainter& p, const QRectF& pill, const PillChrome& chrome) {
    const double radius = pill.height() / 2;
    for (const auto& s : chrome.shadows()) {
        if (s.opacity <= 0) continue;
        // A soft shadow from a few widened, faint capsules.
        for (int k = 3; k >= 1; --k) {
            const double grow = s.radius * k / 6;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(0, 0, 0, float(s.opacity / 3)));
            const QRectF r = pill.adjusted(-grow, -grow + s.y, grow, grow + s.y);
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
    }
    p.setPen(Qt::NoPen);
    if (chrome.hasGlass()) {
        p.setBrush(QColor::fromRgbF(0.5f, 0.5f, 0.55f, 0.35f));
        p.drawRoundedRect(pill, radius, radius);
    }
    p.setBrush(QColor::fromRgbF(0, 0, 0, float(chrome.tintOpacity())));
    p.drawRoundedRect(pill, radius, radius);
    QLinearGradient rim(pill.topLeft(), pill.bottomLeft());
    rim.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(chrome.rimTopOpacity())));
    rim.setColorAt(1, QColor::fromRgbF(1, 1, 1, float(PillChrome::rimBottomOpacity)));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(rim), PillChrome::rimWidth));
    const double inset = PillChrome::rimWidth / 2;
    p.drawRoundedRect(pill.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
}

}  // namespace wendlow
