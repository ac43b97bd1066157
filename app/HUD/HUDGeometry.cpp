#include "app/HUD/HUDGeometry.hpp"

#include <algorithm>

namespace wendlow {

namespace {
double overlapArea(const platform::ScreenRect& a, const platform::ScreenRect& b) {
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (w <= 0 || h <= 0) return 0;
    return w * h;
}
}  // namespace

std::optional<std::size_t> HUDGeometry::screenContaining(const std::optional<platform::ScreenRect>& frame,
                                                         const std::vector<ScreenInfo>& screens) {
    if (!frame) return std::nullopt;
    std::optional<std::size_t> best;
    double bestArea = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const double area = overlapArea(screens[i].frame, *frame);
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

std::optional<std::size_t> HUDGeometry::screenAt(const std::optional<ScreenPoint>& p,
                                                 const std::vector<ScreenInfo>& screens) {
    if (!p) return std::nullopt;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const auto& f = screens[i].frame;
        if (p->x >= f.x && p->x < f.x + f.width && p->y >= f.y && p->y < f.y + f.height) return i;
    }
    return std::nullopt;
}

platform::ScreenRect HUDGeometry::panelFrame(const platform::ScreenRect& v, Prefs::HUDPosition position) {
    double x = v.x;
    switch (position) {
    case Prefs::HUDPosition::topLeft:
    case Prefs::HUDPosition::bottomLeft: x = v.x; break;
    case Prefs::HUDPosition::topCenter:
    case Prefs::HUDPosition::bottomCenter: x = v.x + v.width / 2 - panelWidth / 2; break;
    case Prefs::HUDPosition::topRight:
    case Prefs::HUDPosition::bottomRight: x = v.x + v.width - panelWidth; break;
    }
    const double y = Prefs::isTop(position) ? v.y : v.y + v.height - panelHeight;
    return {x, y, panelWidth, panelHeight};
}

}  // namespace wendlow
