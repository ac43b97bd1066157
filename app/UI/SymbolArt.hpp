#pragma once

#include <string_view>

namespace wendlow {

// The application's own drawings of the symbols its views use (24 × 24 SVG, black on
// transparent, tinted when drawn), so that no icon depends on a font or theme that may be
// missing. Empty for a name it does not draw.
std::string_view symbolArt(std::string_view name);

}  // namespace wendlow
