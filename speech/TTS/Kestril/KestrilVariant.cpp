#include "speech/TTS/Kestril/KestrilVariant.hpp"

namespace ostrel::kestril {

std::string rawValue(KestrilVariant variant) { return variant == KestrilVariant::nano ? "nano" : "micro"; }

std::optional<KestrilVariant> variantFromRawValue(const std::string& text) {
    if (text == "micro") return KestrilVariant::micro;
    if (text == "nano") return KestrilVariant::nano;
    return std::nullopt;
}

const std::vector<KestrilVariant>& allVariants() {
    static const std::vector<KestrilVariant> all{KestrilVariant::micro, KestrilVariant::nano};
    return all;
}

std::string subdirectory(KestrilVariant variant) { return rawValue(variant); }

}  // namespace ostrel::kestril
