#include "speech/ASR/Canary/CanaryManager.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

#include <algorithm>
#include <cstring>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Canary/CanaryConfig.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/ASR/Shared/ArrayElementReader.hpp"
#include "speech/ASR/Shared/TokenStreamMerge.hpp"
#include "speech/ASR/Shared/TranscriptText.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

namespace ostrel {

namespace {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::MultiArrayPtr;

constexpr int kHidden = CanaryConfig::encoderHidden;
constexpr int kFrames = CanaryConfig::encoderFrames;
constexpr std::size_t kWindow = CanaryConfig::maxSamples;
constexpr std::size_t kHop = CanaryConfig::maxSamples - CanaryConfig::chunkOverlapSamples;

MultiArrayPtr int32Scalar(std::int32_t value) {
    auto a = MultiArray::make({1}, MultiArrayDataType::int32);
    a->dataAs<std::int32_t>()[0] = value;
    return a;
}

std::int64_t firstAsInteger(const MultiArray& a) {
    if (a.count() < 1) return 0;
    return static_cast<std::int64_t>(a[0]);
}

std::string shapeOf(const MultiArray& a) { return platform::ml::shapeString(a.shape()); }

}  // namespace

CanaryManager::CanaryManager(CanaryModels models, std::vector<std::int32_t> prompt)
    : models_(std::move(models)), prompt_(std::move(prompt)) {
    if (prompt_.empty()) throw ASRError::processingFailed("Canary prompt is empty");
}

CanaryManager CanaryManager::load(CanaryPrecision precision, DownloadProgressHandler progressHandler) {
    const auto folder = CanaryModels::download(precision, false, std::move(progressHandler));
    const auto& p = CanaryConfig::promptEnTranscribePnc;
    return CanaryManager(CanaryModels::load(folder, precision), std::vector<std::int32_t>(p.begin(), p.end()));
}

std::string CanaryManager::transcribe(const std::filesystem::path& audioFile) const {
    const AudioConverter converter;
    return transcribe(converter.resampleAudioFile(audioFile));
}

std::vector<std::pair<std::size_t, std::size_t>> CanaryManager::windows(std::size_t samples) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (samples <= kWindow) {
        out.emplace_back(0, samples);
        return out;
    }
    for (std::size_t start = 0;; start += kHop) {
        out.emplace_back(start, std::min(start + kWindow, samples));
        if (start + kWindow >= samples) break;
    }
    return out;
}

std::string CanaryManager::transcribe(const std::vector<float>& given) const {
    const auto finite = finiteCopy(given);  // NaN and infinite samples heard as silence
    const std::vector<float>& audio = finite ? *finite : given;
    const auto ranges = windows(audio.size());
    Tokens merged;
    for (const auto& [start, end] : ranges)
        merged = TokenStreamMerge::merge(
            merged, transcribeWindow(std::span<const float>(audio.data() + start, end - start)), 32, 4);
    return detokenize(merged);
}

int CanaryManager::decoderSequenceLength() const {
    const auto* input = models_.decoder->description().input("input_ids");
    if (!input || input->type != platform::ml::FeatureType::multiArray || input->shape.empty() ||
        input->shape.back() <= 0)
        return CanaryConfig::maxDecoderSteps;
    return static_cast<int>(input->shape.back());
}

CanaryManager::Tokens CanaryManager::transcribeWindow(std::span<const float> audio) const {
    // Preprocessor: the window zero-filled to 240,000 samples.
    const std::size_t count = std::min(audio.size(), kWindow);
    auto signal = MultiArray::make({1, static_cast<std::int64_t>(kWindow)}, MultiArrayDataType::float32);
    if (count > 0) std::memcpy(signal->dataAs<float>(), audio.data(), count * sizeof(float));
    const auto pre = models_.preprocessor->prediction(DictionaryFeatureProvider(
        {{"audio_signal", FeatureValue(signal)}, {"audio_length", FeatureValue(int32Scalar(static_cast<std::int32_t>(count)))}}));
    const auto processed = pre.multiArray("processed");
    const auto processedLength = pre.multiArray("processed_length");
    if (!processed || !processedLength) throw ASRError::processingFailed("Canary preprocessor produced no `processed`");

    // Encoder.
    const auto enc = models_.encoder->prediction(DictionaryFeatureProvider(
        {{"features", FeatureValue(processed)},
         {"features_length", FeatureValue(int32Scalar(static_cast<std::int32_t>(firstAsInteger(*processedLength))))}}));
    const auto encoder = enc.multiArray("encoder");
    if (!encoder) throw ASRError::processingFailed("Canary encoder produced no `encoder`");
    if (encoder->shape().size() != 3 || encoder->shape()[1] < kHidden || encoder->shape()[2] < kFrames)
        throw ASRError::processingFailed("Canary encoder produced `encoder` of shape " + shapeOf(*encoder) +
                                         ", expected [1, 1024, 188 or more]");
    std::int64_t validFrames = kFrames;
    if (const auto length = enc.multiArray("encoder_length")) validFrames = firstAsInteger(*length);

    // Decoder context: frame-major embeddings and the mask of valid frames.
    auto embeddings = MultiArray::make({1, kFrames, kHidden}, MultiArrayDataType::float32);
    {
        const auto& s = encoder->strides();
        float* dst = embeddings->dataAs<float>();
        for (std::int64_t t = 0; t < kFrames; ++t)
            for (std::int64_t c = 0; c < kHidden; ++c)
                dst[t * kHidden + c] = ArrayElementReader::at(*encoder, t * s[2] + c * s[1]);
    }
    auto encoderMask = MultiArray::make({1, kFrames}, MultiArrayDataType::float32);
    const std::int64_t maskLength = std::clamp<std::int64_t>(validFrames, 1, kFrames);
    std::fill_n(encoderMask->dataAs<float>(), maskLength, 1.0f);

    // Greedy decoding from the prompt, one full decoder run per step.
    const int L = decoderSequenceLength();
    auto inputIds = MultiArray::make({1, L}, MultiArrayDataType::int32);
    auto decoderMask = MultiArray::make({1, L}, MultiArrayDataType::float32);
    const int p = std::min<int>(L, static_cast<int>(prompt_.size()));
    for (int i = 0; i < p; ++i) {
        inputIds->dataAs<std::int32_t>()[i] = prompt_[static_cast<std::size_t>(i)];
        decoderMask->dataAs<float>()[i] = 1.0f;
    }
    Tokens result;
    if (static_cast<int>(prompt_.size()) >= L) return result;
    auto hidden = MultiArray::make({1, kHidden}, MultiArrayDataType::float32);
    int length = p;
    while (true) {
        const auto dec = models_.decoder->prediction(DictionaryFeatureProvider(
            {{"input_ids", FeatureValue(inputIds)},
             {"decoder_mask", FeatureValue(decoderMask)},
             {"encoder_embeddings", FeatureValue(embeddings)},
             {"encoder_mask", FeatureValue(encoderMask)}}));
        const auto states = dec.multiArray("decoder");
        if (!states) throw ASRError::processingFailed("Canary decoder produced no `decoder`");
        if (states->shape().size() != 3 || states->shape()[1] < length || states->shape()[2] < kHidden)
            throw ASRError::processingFailed("Canary decoder produced `decoder` of shape " + shapeOf(*states) +
                                             ", expected [1, " + std::to_string(L) + ", 1024]");
        const auto& s = states->strides();
        float* h = hidden->dataAs<float>();
        for (std::int64_t c = 0; c < kHidden; ++c)
            h[c] = ArrayElementReader::at(*states, (length - 1) * s[1] + c * s[2]);
        const auto proj = models_.projection->prediction(DictionaryFeatureProvider({{"hidden", FeatureValue(hidden)}}));
        const auto logits = proj.multiArray("logits");
        if (!logits) throw ASRError::processingFailed("Canary projection produced no `logits`");
        const std::int64_t token = ArrayElementReader::argmax(*logits);
        if (token == CanaryConfig::eosId) break;
        result.push_back(token);
        inputIds->dataAs<std::int32_t>()[length] = static_cast<std::int32_t>(token);
        decoderMask->dataAs<float>()[length] = 1.0f;
        ++length;
        if (length >= L) break;
    }
    return result;
}

std::string CanaryManager::detokenize(const Tokens& tokens) const {
    const std::string decoded = models_.tokenizer->decode(tokens);
    return TranscriptText::trimHorizontalWhitespace(TranscriptText::removeTags(decoded));
}

}  // namespace ostrel
