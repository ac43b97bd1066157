#pragma once

// Scripted synthesiser stages that lie about their audio: the last stage computes its samples
// from its inputs as usual, then returns them divided by zero (infinities, and not-a-number
// where a sample is 0), cut to no sample at all, as 32-bit integers, or both cut and integers.

#include <string>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

enum class AudioLie { none, notFinite, empty, integers, emptyIntegers };

// Adds the nodes that turn the float32 tensor `computed` (any rank, samples on the last axis)
// into the output `output` as `lie` says; returns the output's element type.
platform::ml::testing::TensorType lieAboutAudio(platform::ml::testing::OnnxModelBuilder& b, const std::string& computed,
                                                const std::string& output, AudioLie lie);

}  // namespace ostrel::testing
