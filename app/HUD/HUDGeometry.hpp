#pragma once

#include "app/Support/Prefs.hpp"
#include "platform/Accessibility/Accessibility.hpp"

#include <optional>
#include <vector>

namespace wendlow {

// Global screen coordinates here are those of Qt and X11: origin at the top left of the
// primary screen, y downwards (platform::ScreenRect, as the accessibility layer reports
// window frames).
struct ScreenInfo {
    platform::ScreenRect frame;
    platform::ScreenRect available;  // the frame less panels and docks
    bool operator==(const ScreenInfo&) const = default;
};

struct ScreenPoint {
    double x = 0, y = 0;
};

struct HUDGeometry {
    HUDGeometry() = delete;
    static constexpr double panelWidth = 720;
    static constexpr double panelHeight = 120;

    // The screen showing the largest part of `frame` (earlier screen on ties; a screen that
    // only touches it is never chosen).
    static std::optional<std::size_t> screenContaining(const std::optional<platform::ScreenRect>& frame,
                                                       const std::vector<ScreenInfo>& screens);
    // The first screen whose frame contains `point`.
    static std::optional<std::size_t> screenAt(const std::optional<ScreenPoint>& point,
                                               const std::vector<ScreenInfo>& screens);
    // The panel's frame on a screen with the available area `visible`, flush with its edge.
    static platform::ScreenRect panelFrame(const platform::ScreenRect& visible, Prefs::HUDPosition position);
};

}  // namespace wendlow
