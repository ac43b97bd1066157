#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

#include <string>

class QPainter;

namespace wendlow {

// Icons named by the system symbol names the views use ("doc.on.doc", "trash", ...),
// drawn from the desktop's icon theme, else from the widget style's standard icons.
namespace Symbols {

QIcon icon(const std::string& name);
// The application's own drawing of a symbol in `colour`, `size` pixels square at a device
// pixel ratio (null when it has none; see SymbolArt).
QPixmap pixmap(const std::string& name, int size, const QColor& colour, qreal ratio = 1);
// Draws the symbol centred in `box` (as large as fits) in `colour`; false when it has none.
bool paint(QPainter& painter, const std::string& name, const QRectF& box, const QColor& colour);
// The freedesktop icon-theme name that stands in for a symbol (empty when none).
std::string themeName(const std::string& name);

}  // namespace Symbols

// The brand colour: the selected sidebar row and the windows' accent.
inline QColor brandViolet() { return QColor::fromRgbF(0.416f, 0.302f, 1.0f, 1.0f); }
// The green of the time-saved figure.
inline QColor savingGreen() { return QColor::fromRgbF(0.2f, 0.78f, 0.45f, 1.0f); }

}  // namespace wendlow
