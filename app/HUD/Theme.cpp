#include "app/HUD/Theme.hpp"

#include <cmath>
#include <numbers>

namespace wendlow {

const Animation Theme::spring{Animation::Kind::spring, 0.42, 0.8};
const Animation Theme::springSoft{Animation::Kind::spring, 0.52, 0.86};
const Animation Theme::quick{Animation::Kind::easeOut, 0.16, 1};

double Animation::progress(double t) const {
    if (t <= 0) return 0;
    if (kind == Kind::easeOut) {
        if (t >= response) return 1;
        const double x = t / response;
        return 1 - (1 - x) * (1 - x);
    }
    // Step response of a damped spring whose undamped period is `response`.
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = damping;
    if (zeta >= 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
}

double Animation::settleTime() const {
    if (kind == Kind::easeOut) return response;
    // Within about 0.1 % of the target.
    return 7.0 / (damping * 2 * std::numbers::pi / response);
}

double PillChrome::tintOpacity() const {
    switch (look) {
    case Prefs::PillLook::glass: return 0.30;
    case Prefs::PillLook::dark: return 0.62;
    case Prefs::PillLook::black: return 0.96;
    }
    return 0.96;
}

std::array<Shadow, 2> PillChrome::shadows() const {
    switch (shadow) {
    case Prefs::PillShadow::none: return {Shadow{0, 0, 0}, Shadow{0, 0, 0}};
    case Prefs::PillShadow::soft: return {Shadow{0.28, 16, 6}, Shadow{0.16, 2, 1}};
    case Prefs::PillShadow::strong: return {Shadow{0.45, 26, 10}, Shadow{0.25, 2, 1}};
    }
    return {};
}

double PillChrome::rimTopOpacity() const { return look == Prefs::PillLook::glass ? 0.22 : 0.14; }

Rgba Theme::color(Prefs::Accent accent, std::optional<Rgba> systemAccent) {
    switch (accent) {
    case Prefs::Accent::mono: return onGlass;
    case Prefs::Accent::system: return systemAccent.value_or(onGlass);
    case Prefs::Accent::blue: return {0.35, 0.62, 1.0, 1};
    case Prefs::Accent::purple: return {0.72, 0.55, 1.0, 1};
    case Prefs::Accent::pink: return {1.0, 0.5, 0.7, 1};
    case Prefs::Accent::green: return {0.4, 0.85, 0.55, 1};
    case Prefs::Accent::amber: return {1.0, 0.72, 0.35, 1};
    }
    return onGlass;
}

}  // namespace wendlow
