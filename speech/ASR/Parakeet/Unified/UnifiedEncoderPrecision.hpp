#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Encoder build of the unified streaming and offline recogniser. It picks the encoder file
// only; the prediction network and the joint are the same for both.
enum class UnifiedEncoderPrecision { int8, fp16 };

inline std::string toString(UnifiedEncoderPrecision p) { return p == UnifiedEncoderPrecision::int8 ? "int8" : "fp16"; }
// Exact and case-sensitive: only "int8" and "fp16" give a precision.
inline std::optional<UnifiedEncoderPrecision> unifiedEncoderPrecisionFromString(const std::string& s) {
    if (s == "int8") return UnifiedEncoderPrecision::int8;
    if (s == "fp16") return UnifiedEncoderPrecision::fp16;
    return std::nullopt;
}

namespace unifiedEncoderPrecision {
inline const std::vector<UnifiedEncoderPrecision>& allCases() {
    static const std::vector<UnifiedEncoderPrecision> all{UnifiedEncoderPrecision::int8, UnifiedEncoderPrecision::fp16};
    return all;
}
inline std::string rawValue(UnifiedEncoderPrecision p) { return toString(p); }
inline std::optional<UnifiedEncoderPrecision> fromRawValue(const std::string& s) {
    return unifiedEncoderPrecisionFromString(s);
}
}  // namespace unifiedEncoderPrecision

}  // namespace ostrel
