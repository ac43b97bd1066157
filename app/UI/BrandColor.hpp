#pragma once

#include <string>

namespace wendlow {

// A colour in sRGB, components 0 to 1.
struct RGBA {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const RGBA&) const = default;
};

// The application's brand colours. `violet` is the accent (tint) of every window.
struct BrandColor {
    BrandColor() = delete;
    static constexpr RGBA violet{0.416, 0.302, 1.0, 1};
    static constexpr RGBA violetDeep{0.294, 0.184, 0.753, 1};
    static constexpr RGBA gold{1.0, 0.898, 0.369, 1};
    static constexpr RGBA violetBlack{0.053, 0.016, 0.125, 1};
    // Only the dark wordmark uses it.
    static constexpr RGBA amber{0.961, 0.69, 0.0, 1};
    static constexpr RGBA white{1, 1, 1, 1};
};

// What the wordmark draws for a name: the head ("Wend") in a top-to-bottom gradient, the
// rest in one solid colour, one heavy face, letters tightened by 2 % of the size.
struct WordmarkLayout {
    std::string head;
    std::string rest;
    RGBA gradientTop;
    RGBA gradientBottom;
    RGBA restColor;
    double tracking = 0;            // points between letters
    std::string accessibleName;     // the whole name, read once

    static constexpr const char* fontName = "AvenirNext-Heavy";
    static WordmarkLayout make(const std::string& name, double size, bool dark);
};

}  // namespace wendlow
