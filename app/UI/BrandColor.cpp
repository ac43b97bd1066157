#include "app/UI/BrandColor.hpp"

namespace wendlow {

WordmarkLayout WordmarkLayout::make(const std::string& name, double size, bool dark) {
    WordmarkLayout out;
    static constexpr std::string_view prefix = "Wend";
    if (name.starts_with(prefix)) {
        out.head = std::string(prefix);
        out.rest = name.substr(prefix.size());
    } else {
        out.head = name;
    }
    out.gradientTop = dark ? BrandColor::gold : BrandColor::violet;
    out.gradientBottom = dark ? BrandColor::amber : BrandColor::violetDeep;
    out.restColor = dark ? BrandColor::white : BrandColor::violetBlack;
    out.tracking = size * -0.02;
    out.accessibleName = name;
    return out;
}

}  // namespace wendlow
