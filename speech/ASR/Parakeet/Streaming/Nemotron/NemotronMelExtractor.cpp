#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronMelExtractor.hpp"

#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"

namespace ostrel {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

NemotronMelExtractor NemotronMelExtractor::makeDefault(std::int64_t melFeatures) {
    auto mel = std::make_shared<AudioMelSpectrogram>(16000, static_cast<int>(melFeatures), 512, 160, 400, 0.97f, 1,
                                                     5.9604645e-8f, AudioMelSpectrogram::LogFloorMode::additive, false);
    return NemotronMelExtractor{std::move(mel), melFeatures, 160};
}

platform::ml::MultiArrayPtr NemotronMelExtractor::melSpectrogram(std::span<const float> samples) const {
    const auto flat = mel->computeFlatTransposed(samples, 0.0f, AudioMelSpectrogram::PaddingMode::center);
    const std::int64_t frames = flat.numFrames;
    auto out = MultiArray::make({1, nMels, frames}, MultiArrayDataType::float32);
    float* dst = out->dataAs<float>();
    for (std::int64_t t = 0; t < frames; ++t)
        for (std::int64_t m = 0; m < nMels; ++m)
            dst[m * frames + t] = flat.mel[static_cast<std::size_t>(t * nMels + m)];
    return out;
}

}  // namespace ostrel
