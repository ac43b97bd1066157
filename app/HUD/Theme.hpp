#pragma once

#include "app/Support/Prefs.hpp"

#include <array>
#include <optional>

namespace wendlow {

// A colour in sRGB with opacity, components 0 to 1.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Rgba&) const = default;
    Rgba withAlpha(double alpha) const { return {r, g, b, alpha}; }
};

// A spring (response in seconds, damping fraction) or an ease-out curve of a fixed duration.
struct Animation {
    enum class Kind { spring, easeOut };
    Kind kind = Kind::spring;
    double response = 0;  // spring: response; easeOut: duration
    double damping = 1;
    bool operator==(const Animation&) const = default;

    // Progress from 0 (start) to about 1 (settled) `t` seconds after the animation began.
    double progress(double t) const;
    // Seconds after which the animation counts as settled.
    double settleTime() const;
};

// One drop shadow: black at `opacity`, blurred by `radius`, moved down by `y`.
struct Shadow {
    double opacity = 0, radius = 0, y = 0;
    bool operator==(const Shadow&) const = default;
};

// The capsule behind the pill's content.
struct PillChrome {
    Prefs::PillLook look = Prefs::PillLook::black;
    Prefs::PillShadow shadow = Prefs::PillShadow::soft;

    static constexpr double contentHeight = 22;
    static constexpr double paddingX = 14;
    static constexpr double paddingY = 8;
    static constexpr double height = contentHeight + 2 * paddingY;  // 38
    static constexpr double rimWidth = 0.6;

    bool hasGlass() const { return look != Prefs::PillLook::black; }
    double tintOpacity() const;
    std::array<Shadow, 2> shadows() const;
    double rimTopOpacity() const;
    static constexpr double rimBottomOpacity = 0.03;
    // Width of the pill around content of width `contentWidth`.
    static double width(double contentWidth) { return contentWidth + 2 * paddingX; }
};

// The look of content at a point of its blur-and-fade transition: 0 untouched, 1 gone.
struct BlurFade {
    double amount = 0;
    double blurRadius() const { return 6 * amount; }
    double opacity() const { return 1 - amount; }
    double scale() const { return 1 - 0.05 * amount; }
};

// The indicator's fixed colours, animations and accent palette.
struct Theme {
    Theme() = delete;
    static constexpr Rgba onGlass{1, 1, 1, 1};
    static constexpr Rgba onGlassDim{1, 1, 1, 0.62};
    static const Animation spring;
    static const Animation springSoft;
    static const Animation quick;

    // The accent colour; `system` takes the desktop's highlight colour, which the caller
    // passes (white when unknown).
    static Rgba color(Prefs::Accent accent, std::optional<Rgba> systemAccent = std::nullopt);
};

}  // namespace wendlow
