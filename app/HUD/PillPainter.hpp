#pragma once

#include "app/HUD/Theme.hpp"

class QPainter;
class QRectF;

namespace wendlow {

// Paints the pill's capsule in `pill`: its shadows, the glass, the tint and the rim, in
// that order. The indicator and the Settings preview draw the same chrome through it.
void paintPillChrome(QPainter& p, const QRectF& pill, const PillChrome& chrome);

}  // namespace wendlow
