#include "speech/ASR/SenseVoice/SenseVoiceManager.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

#include <algorithm>
#include <cstring>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CTC/CtcDecoder.hpp"
#include "speech/ASR/Shared/LogitsArgmax.hpp"
#include "speech/ASR/Shared/TranscriptText.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

namespace ostrel {

namespace {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::MultiArrayPtr;

const AppLogger& logger() {
    static const AppLogger l("SenseVoiceManager");
    return l;
}

MultiArrayPtr int32Scalar(std::int32_t value) {
    auto a = MultiArray::make({1}, MultiArrayDataType::int32);
    a->dataAs<std::int32_t>()[0] = value;
    return a;
}

}  // namespace

SenseVoiceManager SenseVoiceManager::load(SenseVoiceEncoderPrecision precision, DownloadProgressHandler progressHandler) {
    return SenseVoiceManager(SenseVoiceModels::downloadAndLoad(precision, std::move(progressHandler)),
                             SenseVoiceConfig::defaultLanguage, SenseVoiceConfig::defaultTextNorm);
}

std::string SenseVoiceManager::transcribe(const std::filesystem::path& audioFile) const {
    const AudioConverter converter;
    return transcribe(converter.resampleAudioFile(audioFile));
}

std::string SenseVoiceManager::transcribe(const std::vector<float>& given) const {
    const auto finite = finiteCopy(given);  // NaN and infinite samples heard as silence
    const std::vector<float>& audio = finite ? *finite : given;
    const auto features = runPreprocessor(audio);
    const auto [logits, validFrames] = runEncoder(*features);
    return decode(*logits, validFrames);
}

MultiArrayPtr SenseVoiceManager::runPreprocessor(const std::vector<float>& audio) const {
    auto waveform = MultiArray::make({1, static_cast<std::int64_t>(audio.size())}, MultiArrayDataType::float32);
    for (std::size_t i = 0; i < audio.size(); ++i) waveform->dataAs<float>()[i] = audio[i] * SenseVoiceConfig::waveformScale;
    const auto out = models_.preprocessor->prediction(DictionaryFeatureProvider({{"waveform", FeatureValue(waveform)}}));
    auto features = out.multiArray("features");
    if (!features) throw ASRError::processingFailed("SenseVoice preprocessor produced no `features`");
    return features;
}

std::pair<MultiArrayPtr, int> SenseVoiceManager::runEncoder(const MultiArray& features) const {
    constexpr int D = SenseVoiceConfig::featureDim;
    if (features.shape().size() != 3 || features.shape()[2] != D)
        throw ASRError::processingFailed("SenseVoice preprocessor produced `features` of shape " +
                                         platform::ml::shapeString(features.shape()) + ", expected [1, frames, 560]");
    int T = static_cast<int>(features.shape()[1]);
    if (T > SenseVoiceConfig::maxFrames) {
        logger().warning("Audio exceeds max length; truncating " + std::to_string(T) + " \u2192 " +
                         std::to_string(SenseVoiceConfig::maxFrames) + " frames");
        T = SenseVoiceConfig::maxFrames;
    }
    const int bucket = SenseVoiceConfig::pickBucket(T);
    auto speech = MultiArray::make({1, bucket, D}, MultiArrayDataType::float32);
    {
        const std::vector<float> values = features.toFloats();
        std::memcpy(speech->dataAs<float>(), values.data(), static_cast<std::size_t>(T) * D * sizeof(float));
    }
    const auto out = models_.encoder->prediction(DictionaryFeatureProvider({{"speech", FeatureValue(speech)},
                                                                            {"speech_lengths", FeatureValue(int32Scalar(T))},
                                                                            {"language", FeatureValue(int32Scalar(language_))},
                                                                            {"textnorm", FeatureValue(int32Scalar(textNorm_))}}));
    auto logits = out.multiArray("ctc_logits");
    if (!logits) throw ASRError::processingFailed("SenseVoice encoder produced no `ctc_logits`");
    return {logits, T + SenseVoiceConfig::numQueryTokens};
}

std::vector<std::int64_t> SenseVoiceManager::collapse(const std::vector<int>& frameIds) {
    std::vector<std::int64_t> out;
    int previous = -1;
    for (const int id : frameIds) {
        if (id != SenseVoiceConfig::blankId && id != previous) out.push_back(id);
        previous = id;
    }
    return out;
}

std::string SenseVoiceManager::decode(const MultiArray& logits, int validFrames) const {
    const int available = logits.shape().size() >= 2 ? static_cast<int>(logits.shape()[1]) : 0;
    const int F = std::min(available, validFrames);
    const std::string text = decodeCtcTokenIds(collapse(LogitsArgmax::argmaxPerFrame(logits, F)), models_.vocabulary);
    return TranscriptText::trimSpacesAndTabs(TranscriptText::removeTags(text));
}

}  // namespace ostrel
