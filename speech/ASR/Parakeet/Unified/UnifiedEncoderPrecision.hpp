#pragma once

#include <optional>
#include <string>

namespace ostrel {

// Encoder build of the unified streaming and offline recogniser.
enum class UnifiedEncoderPrecision { int8, fp16 };

inline std::string toString(UnifiedEncoderPrecision p) { return p == UnifiedEncoderPrecision::int8 ? "int8" : "fp16"; }
inline std::optional<UnifiedEncoderPrecision> unifiedEncoderPrecisionFromString(const std::string& s) {
    if (s == "int8") return UnifiedEncoderPrecision::int8;
    if (s == "fp16") return UnifiedEncoderPrecision::fp16;
    return std::nullopt;
}

}  // namespace ostrel
