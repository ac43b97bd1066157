#include "TTS/Shared/support/AudioLies.hpp"

namespace ostrel::testing {

using platform::ml::testing::TensorType;

TensorType lieAboutAudio(platform::ml::testing::OnnxModelBuilder& b, const std::string& computed,
                         const std::string& output, AudioLie lie) {
    switch (lie) {
        case AudioLie::none: b.node("Identity", {computed}, {output}); return TensorType::float32;
        case AudioLie::notFinite:
            b.constant(output + "_lie_zero", {1}, {0.0f}).node("Div", {computed, output + "_lie_zero"}, {output});
            return TensorType::float32;
        case AudioLie::empty:
            b.constantInt64(output + "_lie_start", {1}, {0})
                .constantInt64(output + "_lie_axis", {1}, {-1})
                .node("Slice", {computed, output + "_lie_start", output + "_lie_start", output + "_lie_axis"}, {output});
            return TensorType::float32;
        case AudioLie::emptyIntegers:
            b.constantInt64(output + "_lie_start", {1}, {0})
                .constantInt64(output + "_lie_axis", {1}, {-1})
                .node("Slice", {computed, output + "_lie_start", output + "_lie_start", output + "_lie_axis"},
                      {output + "_lie_cut"})
                .node("Cast", {output + "_lie_cut"}, {output}, {{"to", std::int64_t(6)}});
            return TensorType::int32;
        case AudioLie::integers:
            b.node("Cast", {computed}, {output}, {{"to", std::int64_t(6)}});
            return TensorType::int32;
    }
    return TensorType::float32;
}

}  // namespace ostrel::testing
