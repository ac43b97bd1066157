#include "speech/TTS/Shared/SynthesizedAudio.hpp"

#include <cmath>

namespace ostrel::SynthesizedAudio {

void checkFloatOutput(const std::string& model, const std::string& output, const platform::ml::MultiArray& array) {
    const auto type = array.dataType();
    if (type == platform::ml::MultiArrayDataType::float32 || type == platform::ml::MultiArrayDataType::float16 ||
        type == platform::ml::MultiArrayDataType::float64)
        return;
    throw SynthesisOutputError("The model " + model + " returned its output \"" + output + "\" as " +
                               platform::ml::toString(type) + " values, not audio samples; the model files are "
                               "damaged or of another version. Download the model again.");
}

void checkSamples(const std::string& model, const std::vector<float>& samples) {
    if (samples.empty())
        throw SynthesisOutputError("The model " + model + " returned no audio; the model files are damaged or of "
                                   "another version. Download the model again.");
    std::size_t bad = 0;
    for (const float s : samples) bad += !std::isfinite(s);
    if (bad)
        throw SynthesisOutputError("The model " + model + " returned " + std::to_string(bad) + " of " +
                                   std::to_string(samples.size()) +
                                   " audio samples that are not finite numbers; the model files are damaged or of "
                                   "another version. Download the model again.");
}

}  // namespace ostrel::SynthesizedAudio
