// The two model stages of the keyword spotter: mel front end, then the encoder's CTC head.
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcKeywordSpotter.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ml/Float16.hpp"
#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"

namespace ostrel {

namespace ml = platform::ml;

namespace {

// "audio": [1, 240000] or [240000] as the model declares, its element type, zero-padded.
ml::MultiArrayPtr prepareAudioArray(const ml::Model& mel, const float* samples, std::size_t n) {
    const ml::FeatureDescription* input = mel.description().input("audio");
    const bool twoDims = input && input->shape.size() == 2;
    const bool half = input && input->dataType == ml::MultiArrayDataType::float16;
    std::vector<std::int64_t> shape = twoDims ? std::vector<std::int64_t>{1, CtcKeywordSpotter::maxModelSamples}
                                              : std::vector<std::int64_t>{CtcKeywordSpotter::maxModelSamples};
    auto array = ml::MultiArray::make(shape, half ? ml::MultiArrayDataType::float16 : ml::MultiArrayDataType::float32);
    if (half) {
        auto* out = array->dataAs<std::uint16_t>();
        for (std::size_t i = 0; i < n; ++i) out[i] = ml::floatToHalf(samples[i]);
    } else {
        std::copy(samples, samples + n, array->dataAs<float>());
    }
    return array;
}

ml::MultiArrayPtr int32Scalar(std::int64_t value) {
    auto array = ml::MultiArray::make({1}, ml::MultiArrayDataType::int32);
    array->dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(value);
    return array;
}

ml::DictionaryFeatureProvider makeAudioFeatureProvider(ml::MultiArrayPtr array, std::size_t length) {
    return ml::DictionaryFeatureProvider(
        {{"audio", ml::FeatureValue(std::move(array))}, {"audio_length", ml::FeatureValue(int32Scalar(static_cast<std::int64_t>(length)))}});
}

ml::DictionaryFeatureProvider makeEncoderInput(ml::MultiArrayPtr melFeatures, std::int64_t melLength) {
    std::map<std::string, ml::FeatureValue> features{{"melspectrogram_features", ml::FeatureValue(std::move(melFeatures))},
                                                     {"mel_length", ml::FeatureValue(int32Scalar(melLength))}};
    try {
        auto one = ml::MultiArray::make({1, 1, 1, 1}, ml::MultiArrayDataType::float16);
        one->setValue(0, 1.0);
        features.emplace("input_1", ml::FeatureValue(std::move(one)));
    } catch (const std::exception&) {
        // The encoders that need it accept a missing flag as the default.
    }
    return ml::DictionaryFeatureProvider(std::move(features));
}

}  // namespace

CtcKeywordSpotter::CtcLogProbResult CtcKeywordSpotter::computeWithStagedModels(const float* samples,
                                                                              std::size_t count) const {
    const std::size_t n = std::min<std::size_t>(maxModelSamples, count);
    const auto melOut = models_.melSpectrogram->prediction(
        makeAudioFeatureProvider(prepareAudioArray(*models_.melSpectrogram, samples, n), n));
    const auto melFeatures = melOut.multiArray("melspectrogram_features");
    if (!melFeatures) throw ASRError::processingFailed("Missing melspectrogram_features from CTC MelSpectrogram model");

    std::optional<std::int64_t> melLength;
    if (const auto length = melOut.multiArray("mel_length"); length && length->count() > 0)
        melLength = static_cast<std::int64_t>((*length)[0]);
    else if (!melFeatures->shape().empty())
        melLength = melFeatures->shape().back();
    if (melFeatures->shape().size() == 4) melLength = melFeatures->shape()[2];
    if (!melLength || *melLength < 1) throw ASRError::processingFailed("Invalid mel_length for CTC encoder input");

    const auto encoded = models_.encoder->prediction(makeEncoderInput(melFeatures, *melLength));
    auto ctc = encoded.multiArray("ctc_head_raw_output");
    if (!ctc) ctc = encoded.multiArray("ctc_head_output");
    if (!ctc)
        throw ASRError::processingFailed(
            "Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)");

    // [1, T, V] or [1, V, 1, T], read through the array's strides.
    const auto& shape = ctc->shape();
    std::int64_t T = 0, V = 0;
    bool timeMajor = true;
    if (shape.size() == 3) T = shape[1], V = shape[2];
    else if (shape.size() == 4) V = shape[1], T = shape[3], timeMajor = false;
    else throw ASRError::processingFailed("Unexpected CTC output rank: " + ml::shapeString(shape));
    LogProbs frames;
    if (T >= 1 && V >= 1) {
        frames.assign(static_cast<std::size_t>(T), std::vector<float>(static_cast<std::size_t>(V)));
        for (std::int64_t t = 0; t < T; ++t)
            for (std::int64_t v = 0; v < V; ++v)
                frames[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)] =
                    static_cast<float>(timeMajor ? ctc->value({0, t, v}) : ctc->value({0, v, 0, t}));
        frames = applyLogSoftmax(frames, blankId_, temperature_, blankBias_);
    }

    // Frames made from the zero padding beyond the real audio are dropped.
    const std::size_t F = frames.size();
    if (F > 0 && n < static_cast<std::size_t>(maxModelSamples)) {
        const double samplesPerFrame = static_cast<double>(maxModelSamples) / static_cast<double>(F);
        const auto keep = std::min<std::size_t>(
            std::max<std::size_t>(static_cast<std::size_t>(std::ceil(static_cast<double>(n) / samplesPerFrame)), 1), F);
        frames.resize(keep);
    }
    CtcLogProbResult result;
    result.totalFrames = static_cast<int>(frames.size());
    result.frameDuration = frames.empty() ? 0.0 : static_cast<double>(n) / static_cast<double>(frames.size()) / sampleRate;
    result.logProbs = std::move(frames);
    result.audioSamplesUsed = static_cast<int>(n);
    return result;
}

}  // namespace ostrel
