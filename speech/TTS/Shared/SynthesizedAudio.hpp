#pragma once

#include "platform/Error.hpp"
#include "platform/ml/MultiArray.hpp"

#include <string>
#include <vector>

namespace ostrel {

// A synthesiser model whose audio output cannot be sound: none at all, values that are
// not finite numbers, or elements that are not floating-point samples.
class SynthesisOutputError : public platform::Error {
public:
    using platform::Error::Error;
};

namespace SynthesizedAudio {

// Throws SynthesisOutputError naming `model` and `output` unless the array holds 16-, 32- or
// 64-bit floats (what every synthesiser's audio output is).
void checkFloatOutput(const std::string& model, const std::string& output, const platform::ml::MultiArray& array);

// Throws SynthesisOutputError naming `model` when `samples` is empty or holds a NaN or an
// infinity; a WAV of such samples would be silence reported as speech or full-scale noise.
void checkSamples(const std::string& model, const std::vector<float>& samples);

}  // namespace SynthesizedAudio

}  // namespace ostrel
