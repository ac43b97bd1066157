#include "speech/ASR/Paraformer/ParaformerManager.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

#include <algorithm>
#include <cstring>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Paraformer/ParaformerCif.hpp"
#include "speech/ASR/Paraformer/ParaformerRecognised.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Shared/ArrayElementReader.hpp"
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
    static const AppLogger l("ParaformerManager");
    return l;
}

MultiArrayPtr int32Scalar(std::int32_t value) {
    auto a = MultiArray::make({1}, MultiArrayDataType::int32);
    a->dataAs<std::int32_t>()[0] = value;
    return a;
}

MultiArrayPtr required(const DictionaryFeatureProvider& out, const std::string& name, const std::string& message) {
    auto a = out.multiArray(name);
    if (!a) throw ASRError::processingFailed(message);
    return a;
}

// Row i: `dim` values from i times the frame stride, each element read as what it is.
std::vector<std::vector<float>> rowsOf(const MultiArray& array, int count, int dim) {
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(count), std::vector<float>(static_cast<std::size_t>(dim)));
    if (array.shape().size() < 3) throw ASRError::processingFailed("Paraformer encoder produced `enc_out` of shape " +
                                                                  platform::ml::shapeString(array.shape()));
    const std::int64_t frameStride = array.strides()[1], valueStride = array.strides()[2];
    for (int i = 0; i < count; ++i)
        for (int d = 0; d < dim; ++d)
            rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(d)] =
                ArrayElementReader::at(array, i * frameStride + d * valueStride);
    return rows;
}

}  // namespace

ParaformerManager ParaformerManager::load(ParaformerPrecision precision, DownloadProgressHandler progressHandler) {
    return ParaformerManager(ParaformerModels::downloadAndLoad(precision, std::move(progressHandler)));
}

std::string ParaformerManager::transcribe(const std::filesystem::path& audioFile) const {
    const AudioConverter converter;
    return transcribe(converter.resampleAudioFile(audioFile));
}

std::vector<TimestampedSegment> ParaformerManager::transcribeWithTimestamps(const std::filesystem::path& audioFile) const {
    const AudioConverter converter;
    return transcribeWithTimestamps(converter.resampleAudioFile(audioFile));
}

ParaformerManager::Recognised ParaformerManager::recognise(const std::vector<float>& given) const {
    const auto finite = finiteCopy(given);  // NaN and infinite samples heard as silence
    const std::vector<float>& audio = finite ? *finite : given;
    // Preprocessor on the scaled waveform.
    auto waveform = MultiArray::make({1, static_cast<std::int64_t>(audio.size())}, MultiArrayDataType::float32);
    for (std::size_t i = 0; i < audio.size(); ++i) waveform->dataAs<float>()[i] = audio[i] * ParaformerConfig::waveformScale;
    const auto features = required(models_.preprocessor->prediction(DictionaryFeatureProvider({{"waveform", FeatureValue(waveform)}})),
                                   "features", "Paraformer preprocessor produced no `features`");
    int T = features->shape().size() >= 2 ? static_cast<int>(features->shape()[1]) : 0;
    if (T > ParaformerConfig::decoderEncFrames) {
        logger().warning("audio too long (" + std::to_string(T) + " frames); truncating to " +
                         std::to_string(ParaformerConfig::decoderEncFrames));
        T = ParaformerConfig::decoderEncFrames;
    }
    const int bucket = ParaformerConfig::pickEncoderBucket(T);

    // Encoder on the first T frames, zero-padded to the bucket.
    constexpr int F = ParaformerConfig::featureDim;
    auto speech = MultiArray::make({1, bucket, F}, MultiArrayDataType::float32);
    {
        const std::vector<float> values = features->toFloats();
        const std::size_t n = std::min(values.size(), static_cast<std::size_t>(T) * F);
        std::memcpy(speech->dataAs<float>(), values.data(), n * sizeof(float));
    }
    const auto encOut = required(models_.encoder->prediction(DictionaryFeatureProvider(
                                     {{"speech", FeatureValue(speech)}, {"speech_lengths", FeatureValue(int32Scalar(T))}})),
                                 "enc_out", "Paraformer encoder produced no `enc_out`");

    // Integrate-and-fire weights of the first T frames.
    const auto alphasArray = required(models_.cifAlphas->prediction(DictionaryFeatureProvider({{"enc_out", FeatureValue(encOut)}})),
                                      "alphas", "Paraformer CifAlphas produced no `alphas`");
    Recognised r;
    r.frames = T;
    const std::vector<float> allAlphas = alphasArray->toFloats();
    r.alphas.assign(allAlphas.begin(), allAlphas.begin() + std::min<std::ptrdiff_t>(T, static_cast<std::ptrdiff_t>(allAlphas.size())));

    const auto rows = rowsOf(*encOut, T, ParaformerConfig::encoderDim);
    const auto fired = ParaformerCif::integrateAndFireWithFireFrames(rows, r.alphas);
    r.tokenCount = std::min<int>(static_cast<int>(fired.embeds.size()), ParaformerConfig::decoderMaxTokens);
    if (r.tokenCount == 0) return r;

    // One decoder call over the frames and the acoustic embeddings.
    constexpr int D = ParaformerConfig::encoderDim;
    auto enc = MultiArray::make({1, ParaformerConfig::decoderEncFrames, D}, MultiArrayDataType::float32);
    for (int i = 0; i < T; ++i) std::memcpy(enc->dataAs<float>() + i * D, rows[static_cast<std::size_t>(i)].data(), D * sizeof(float));
    auto ac = MultiArray::make({1, ParaformerConfig::decoderMaxTokens, D}, MultiArrayDataType::float32);
    for (int k = 0; k < r.tokenCount; ++k) {
        const auto& e = fired.embeds[static_cast<std::size_t>(k)];
        std::memcpy(ac->dataAs<float>() + k * D, e.data(), std::min<std::size_t>(e.size(), D) * sizeof(float));
    }
    r.logits = required(models_.decoder->prediction(DictionaryFeatureProvider({{"enc", FeatureValue(enc)},
                                                                                {"elen", FeatureValue(int32Scalar(T))},
                                                                                {"ac", FeatureValue(ac)},
                                                                                {"tn", FeatureValue(int32Scalar(r.tokenCount))}})),
                        "logits", "Paraformer decoder produced no `logits`");
    return r;
}

std::string ParaformerManager::transcribe(const std::vector<float>& audio) const {
    const Recognised r = recognise(audio);
    if (r.tokenCount == 0) return "";
    return decode(*r.logits, r.tokenCount);
}

std::vector<TimestampedSegment> ParaformerManager::transcribeWithTimestamps(const std::vector<float>& audio) const {
    const Recognised r = recognise(audio);
    if (r.tokenCount == 0) return {};
    return decodeWithTimestamps(*r.logits, r.tokenCount, r.alphas, audio);
}

std::string ParaformerManager::decode(const MultiArray& logits, int tokenCount) const {
    std::string text;
    for (const int id : LogitsArgmax::argmaxPerFrame(logits, tokenCount)) {
        if (id < 3) continue;
        const auto it = models_.vocabulary.find(id);
        if (it != models_.vocabulary.end() && !TranscriptText::isControlPiece(it->second)) text += it->second;
    }
    return TranscriptText::trimHorizontalWhitespace(TranscriptText::wordMarksToSpaces(text));
}

}  // namespace ostrel
