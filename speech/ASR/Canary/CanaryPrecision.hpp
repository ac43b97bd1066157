#pragma once

#include <optional>
#include <string>

namespace ostrel {

// Canary encoder/decoder build.
enum class CanaryPrecision { int4, fp16, int8 };

inline std::string toString(CanaryPrecision p) {
    switch (p) {
        case CanaryPrecision::int4: return "int4";
        case CanaryPrecision::fp16: return "fp16";
        case CanaryPrecision::int8: return "int8";
    }
    return "int4";
}
inline std::optional<CanaryPrecision> canaryPrecisionFromString(const std::string& s) {
    if (s == "int4") return CanaryPrecision::int4;
    if (s == "fp16") return CanaryPrecision::fp16;
    if (s == "int8") return CanaryPrecision::int8;
    return std::nullopt;
}

}  // namespace ostrel
