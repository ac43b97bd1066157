#pragma once

#include <optional>
#include <string>
#include <vector>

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

namespace canaryPrecision {
inline const std::vector<CanaryPrecision>& allCases() {
    static const std::vector<CanaryPrecision> all{CanaryPrecision::int4, CanaryPrecision::fp16, CanaryPrecision::int8};
    return all;
}
inline std::string encoderName(CanaryPrecision p) {
    switch (p) {
        case CanaryPrecision::int4: return "EncoderInt4";
        case CanaryPrecision::fp16: return "Encoder";
        case CanaryPrecision::int8: return "EncoderInt8";
    }
    return "EncoderInt4";
}
inline std::string decoderName(CanaryPrecision p) {
    switch (p) {
        case CanaryPrecision::int4: return "DecoderInt4";
        case CanaryPrecision::fp16: return "Decoder";
        case CanaryPrecision::int8: return "DecoderInt8";
    }
    return "DecoderInt4";
}
}  // namespace canaryPrecision

}  // namespace ostrel
