#pragma once

#include <QColor>
#include <QIcon>

#include <string>

namespace wendlow {

// Icons named by the system symbol names the views use ("doc.on.doc", "trash", ...),
// drawn from the desktop's icon theme, else from the widget style's standard icons.
namespace Symbols {

QIcon icon(const std::string& name);
// The freedesktop icon-theme name that stands in for a symbol (empty when none).
std::string themeName(const std::string& name);

}  // namespace Symbols

// The brand colour: the selected sidebar row and the windows' accent.
inline QColor brandViolet() { return QColor::fromRgbF(0.416f, 0.302f, 1.0f, 1.0f); }
// The green of the time-saved figure.
inline QColor savingGreen() { return QColor::fromRgbF(0.2f, 0.78f, 0.45f, 1.0f); }

}  // namespace wendlow
