#pragma once

#include <QPixmap>

namespace wendlow {

// The application's icon, `side` points square: the window icon when the application set
// one, else the brand mark in white on a violet tile (corner radius 19/84 of the side).
QPixmap applicationIcon(int side, qreal ratio = 2);

}  // namespace wendlow
