#include "speech/ASR/Cohere/CoherePipeline.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include "platform/ml/Float16.hpp"
#include "platform/ml/Model.hpp"
#include "speech/ASR/Cohere/CohereAsrError.hpp"
#include "speech/ASR/Shared/ArrayElementReader.hpp"
#include "speech/ASR/Shared/ModelFolderLoader.hpp"
#include "speech/ASR/Shared/TokenStreamMerge.hpp"
#include "speech/ASR/Shared/TranscriptText.hpp"
#include "speech/ASR/Shared/VocabularyFile.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

namespace fs = std::filesystem;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::MultiArrayPtr;

namespace {

constexpr int kFeatureFrames = 3500;     // one 35 s window of 10 ms frames
constexpr int kEncoderFrames = 438;      // encoder frames standing for a full window
constexpr std::size_t kWindow = 560000;  // samples
constexpr std::size_t kHop = 480000;
constexpr int kLayers = static_cast<int>(CohereAsrConfig::numDecoderLayers);
constexpr int kMaxSeq = static_cast<int>(CohereAsrConfig::maxSeqLen);

const AppLogger& logger() {
    static const AppLogger l("CoherePipeline");
    return l;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

MultiArrayPtr int32Array(std::vector<std::int64_t> shape, std::int32_t value) {
    auto a = MultiArray::make(std::move(shape), MultiArrayDataType::int32);
    a->dataAs<std::int32_t>()[0] = value;
    return a;
}

void setMaskValue(MultiArray& mask, std::int64_t k, float value) {
    switch (mask.dataType()) {
        case MultiArrayDataType::float16: mask.dataAs<std::uint16_t>()[k] = platform::ml::floatToHalf(value); break;
        case MultiArrayDataType::float32: mask.dataAs<float>()[k] = value; break;
        default: mask.setValue({0, 0, 0, k}, value); break;
    }
}

std::map<std::int64_t, std::string> loadVocabulary(const fs::path& vocabDir) {
    const fs::path file = vocabDir / ModelNames::CohereTranscribe::vocab;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::no_such_file_or_directory));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const auto parsed = nlohmann::json::parse(buffer.str());  // the parser's own error for text that is not JSON
    (void)parsed;
    VocabularyFile::IdToPiece vocabulary;
    if (!VocabularyFile::readObject(buffer.str(), vocabulary)) throw CohereAsrError::modelNotFound("Invalid vocab.json format");
    logger().info("Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens");
    return vocabulary;
}

// Invalid sequences become U+FFFD.
std::string decodeUtf8(const std::string& bytes) {
    std::string out;
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(out);
    return out;
}

}  // namespace

std::string CoherePipeline::compiledFileName(DecoderVariant v) {
    return v == DecoderVariant::v2 ? ModelNames::CohereTranscribe::decoderCacheExternalV2CompiledFile
                                   : ModelNames::CohereTranscribe::decoderCacheExternalCompiledFile;
}

CoherePipeline::LoadedModels CoherePipeline::loadModels(const fs::path& encoderDir, const fs::path& decoderDir,
                                                        const fs::path& vocabDir, DecoderVariant decoderVariant,
                                                        ComputeUnits computeUnits) {
    const auto configuration = MLModelConfigurationUtils::defaultConfiguration(computeUnits);
    const fs::path encoderPath = encoderDir / ModelNames::CohereTranscribe::encoderCompiledFile;
    const fs::path decoderPath = decoderDir / compiledFileName(decoderVariant);
    if (!ModelFolderLoader::present(decoderPath))
        throw CohereAsrError::modelNotFound("Decoder not found at " + decoderPath.string() + " (variant: " +
                                            name(decoderVariant) + ").");
    LoadedModels models;
    logger().info("Loading encoder from " + encoderPath.string());
    models.encoder = platform::ml::Model::load(encoderPath, configuration);
    logger().info("Loading decoder from " + decoderPath.string());
    models.decoder = platform::ml::Model::load(decoderPath, configuration);
    if (!models.decoder->description().input("k_cache_0"))
        throw CohereAsrError::decodingFailed("Decoder at " + decoderPath.string() +
                                             " is not cache-external (missing k_cache_0).");
    models.vocabulary = loadVocabulary(vocabDir);
    models.decoderVariant = decoderVariant;
    return models;
}

int CoherePipeline::encoderValidFrames(int featureLength, int encoderSeqLen, int melFrames, int encoderFrames) {
    const double scaled = std::ceil(static_cast<double>(featureLength) * encoderFrames / melFrames);
    return std::max(1, std::min(static_cast<int>(scaled), encoderSeqLen));
}

MultiArrayPtr CoherePipeline::buildCrossAttentionMask(int encoderSeqLen, int encoderValid, MultiArrayDataType type) {
    auto mask = MultiArray::make({1, 1, 1, encoderSeqLen}, type);
    for (int k = std::max(encoderValid, 0); k < encoderSeqLen; ++k) setMaskValue(*mask, k, -10000.0f);
    return mask;
}

MultiArrayPtr CoherePipeline::buildSelfAttentionMask(int step, bool useStatic, MultiArrayDataType type) {
    if (!useStatic) return MultiArray::make({1, 1, 1, step + 1}, type);
    auto mask = MultiArray::make({1, 1, 1, kMaxSeq}, type);
    for (int k = step + 1; k < kMaxSeq; ++k) setMaskValue(*mask, k, -10000.0f);
    return mask;
}

void CoherePipeline::applyRepetitionPenalty(std::vector<float>& scores, const Tokens& history, float penalty) {
    if (penalty == 1.0f || history.empty()) return;
    const std::set<std::int64_t> distinct(history.begin(), history.end());
    for (const std::int64_t id : distinct) {
        if (id < 0 || id >= static_cast<std::int64_t>(scores.size())) continue;
        float& s = scores[static_cast<std::size_t>(id)];
        s = s >= 0 ? s / penalty : s * penalty;
    }
}

void CoherePipeline::applyNoRepeatNgram(std::vector<float>& scores, const Tokens& history, int n) {
    const auto L = static_cast<long>(history.size());
    if (n < 1 || L < n - 1) return;
    auto ban = [&](std::int64_t id) {
        if (id >= 0 && id < static_cast<std::int64_t>(scores.size())) scores[static_cast<std::size_t>(id)] = -1e9f;
    };
    if (n == 1) {
        for (const auto id : history) ban(id);
        return;
    }
    const auto keyStart = history.end() - (n - 1);
    for (long i = 0; i + n <= L; ++i)
        if (std::equal(history.begin() + i, history.begin() + i + n - 1, keyStart)) ban(history[static_cast<std::size_t>(i + n - 1)]);
}

std::optional<std::uint8_t> CoherePipeline::parseByteFallback(const std::string& piece) {
    if (piece.size() != 6 || piece.compare(0, 3, "<0x") != 0 || piece[5] != '>') return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const int hi = digit(piece[3]), lo = digit(piece[4]);
    if (hi < 0 || lo < 0) return std::nullopt;
    return static_cast<std::uint8_t>(hi * 16 + lo);
}

std::string CoherePipeline::convertTokensToText(const Tokens& tokens, const std::map<std::int64_t, std::string>& vocabulary) {
    if (tokens.empty()) return "";
    std::string text, pending;
    auto flush = [&] {
        if (pending.empty()) return;
        text += decodeUtf8(pending);
        pending.clear();
    };
    for (const auto id : tokens) {
        if (id < 5) continue;
        const auto it = vocabulary.find(id);
        if (it == vocabulary.end() || it->second.empty() || it->second.compare(0, 2, "<|") == 0) continue;
        if (const auto byte = parseByteFallback(it->second)) {
            pending += static_cast<char>(*byte);
            continue;
        }
        flush();
        text += it->second;
    }
    flush();
    return TranscriptText::trimHorizontalWhitespace(TranscriptText::wordMarksToSpaces(text));
}

std::vector<std::pair<std::size_t, std::size_t>> CoherePipeline::longAudioWindows(std::size_t samples) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (samples <= kWindow) {
        out.emplace_back(0, samples);
        return out;
    }
    for (std::size_t start = 0;; start += kHop) {
        out.emplace_back(start, std::min(samples, start + kWindow));
        if (start + kWindow >= samples) break;
    }
    return out;
}

CoherePipeline::Window CoherePipeline::runWindow(const std::vector<float>& audio, const LoadedModels& models,
                                                 Language language, int maxNewTokens, float repetitionPenalty,
                                                 int noRepeatNgram) const {
    auto features = melExtractor_->compute(audio);
    const auto padded = CohereMelSpectrogram::padOrTruncate(std::move(features.mel), features.validFrames, kFeatureFrames);
    if (padded.featureLength < 1) throw CohereAsrError::invalidInput("Audio too short to extract mel features");

    Window window;
    const auto encoderStart = std::chrono::steady_clock::now();
    constexpr int bands = static_cast<int>(CohereAsrConfig::numMelBins);
    auto input = MultiArray::make({1, bands, kFeatureFrames}, MultiArrayDataType::float32);
    for (int b = 0; b < bands && b < static_cast<int>(padded.mel.size()); ++b)
        std::memcpy(input->dataAs<float>() + static_cast<std::size_t>(b) * kFeatureFrames, padded.mel.at(static_cast<std::size_t>(b)).data(),
                    kFeatureFrames * sizeof(float));
    const auto encoded = models.encoder->prediction(DictionaryFeatureProvider(
        {{"input_features", FeatureValue(input)}, {"feature_length", FeatureValue(int32Array({1}, padded.featureLength))}}));
    const auto hidden = encoded.multiArray("hidden_states");
    if (!hidden) throw CohereAsrError::encodingFailed("Encoder output missing 'hidden_states'");
    if (hidden->shape().size() < 2) throw CohereAsrError::encodingFailed("Encoder output 'hidden_states' has no frame axis");
    const int T = static_cast<int>(hidden->shape()[1]);
    const int valid = encoderValidFrames(padded.featureLength, T, kFeatureFrames, kEncoderFrames);
    window.encoderSeconds = seconds(encoderStart);

    const auto decoderStart = std::chrono::steady_clock::now();
    window.tokens = decodeCacheExternal(hidden, valid, language, maxNewTokens, repetitionPenalty, noRepeatNgram,
                                        models.decoder, usesStaticSelfMask(models.decoderVariant));
    window.decoderSeconds = seconds(decoderStart);
    return window;
}

CoherePipeline::Tokens CoherePipeline::decodeCacheExternal(const MultiArrayPtr& encoderHidden, int encoderValid,
                                                           Language language, int maxNewTokens, float repetitionPenalty,
                                                           int noRepeatNgram, const LoadedModel& decoder,
                                                           bool useStaticSelfMask) const {
    const auto* cacheInput = decoder->description().input("k_cache_0");
    const MultiArrayDataType cacheType = cacheInput && cacheInput->type == platform::ml::FeatureType::multiArray
                                             ? cacheInput->dataType
                                             : MultiArrayDataType::float16;
    const std::vector<std::int64_t> cacheShape{1, CohereAsrConfig::numDecoderHeads, CohereAsrConfig::maxSeqLen,
                                               CohereAsrConfig::headDim};
    std::vector<MultiArrayPtr> keys, values;
    for (int layer = 0; layer < kLayers; ++layer) {
        keys.push_back(MultiArray::make(cacheShape, cacheType));
        values.push_back(MultiArray::make(cacheShape, cacheType));
    }
    const int T = static_cast<int>(encoderHidden->shape()[1]);
    const auto crossMask = buildCrossAttentionMask(T, encoderValid, cacheType);

    const Tokens prompt = cohereLanguage::promptSequence(language);
    const int promptLength = static_cast<int>(prompt.size());
    const int steps = std::min(promptLength + maxNewTokens, kMaxSeq);
    Tokens history, generated;
    if (steps <= 0) return generated;
    std::int64_t token = prompt[0];
    for (int step = 0;; ++step) {
        std::map<std::string, FeatureValue> inputs{
            {"input_id", FeatureValue(int32Array({1, 1}, static_cast<std::int32_t>(token)))},
            {"position_id", FeatureValue(int32Array({1, 1}, step))},
            {"encoder_hidden_states", FeatureValue(encoderHidden)},
            {"cross_attention_mask", FeatureValue(crossMask)},
            {"attention_mask", FeatureValue(buildSelfAttentionMask(step, useStaticSelfMask, cacheType))}};
        for (int layer = 0; layer < kLayers; ++layer) {
            inputs.emplace("k_cache_" + std::to_string(layer), FeatureValue(keys[static_cast<std::size_t>(layer)]));
            inputs.emplace("v_cache_" + std::to_string(layer), FeatureValue(values[static_cast<std::size_t>(layer)]));
        }
        const auto out = decoder->prediction(DictionaryFeatureProvider(std::move(inputs)));
        const auto logits = out.multiArray("logits");
        if (!logits) throw CohereAsrError::decodingFailed("Decoder output missing 'logits'");
        std::vector<float> scores = ArrayElementReader::allFloats(*logits);
        applyRepetitionPenalty(scores, history, repetitionPenalty);
        applyNoRepeatNgram(scores, history, noRepeatNgram);
        const auto choice = static_cast<std::int64_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
        history.push_back(token);

        std::int64_t next;
        if (step < promptLength - 1) {
            next = prompt[static_cast<std::size_t>(step + 1)];
        } else {
            if (choice == CohereAsrConfig::SpecialTokens::eosToken) return generated;
            generated.push_back(choice);
            next = choice;
        }
        for (int layer = 0; layer < kLayers; ++layer) {
            auto k = out.multiArray("k_cache_" + std::to_string(layer) + "_out");
            auto v = out.multiArray("v_cache_" + std::to_string(layer) + "_out");
            if (!k || !v) throw CohereAsrError::decodingFailed("Missing updated cache for layer " + std::to_string(layer));
            keys[static_cast<std::size_t>(layer)] = std::move(k);
            values[static_cast<std::size_t>(layer)] = std::move(v);
        }
        if (step + 1 == steps) return generated;
        token = next;
    }
}

CoherePipeline::TranscriptionResult CoherePipeline::transcribe(const std::vector<float>& given, const LoadedModels& models,
                                                               Language language, int maxNewTokens,
                                                               float repetitionPenalty, int noRepeatNgram) const {
    const auto finite = finiteCopy(given);  // NaN and infinite samples heard as silence
    const std::vector<float>& audio = finite ? *finite : given;
    const auto start = std::chrono::steady_clock::now();
    const Window w = runWindow(audio, models, language, maxNewTokens, repetitionPenalty, noRepeatNgram);
    TranscriptionResult result;
    result.text = convertTokensToText(w.tokens, models.vocabulary);
    result.tokenIds = w.tokens;
    result.encoderSeconds = w.encoderSeconds;
    result.decoderSeconds = w.decoderSeconds;
    result.totalSeconds = seconds(start);
    return result;
}

CoherePipeline::TranscriptionResult CoherePipeline::transcribeLong(const std::vector<float>& given,
                                                                   const LoadedModels& models, Language language,
                                                                   int maxNewTokens, float repetitionPenalty,
                                                                   int noRepeatNgram) const {
    const auto start = std::chrono::steady_clock::now();
    const auto finite = finiteCopy(given);  // NaN and infinite samples heard as silence
    const std::vector<float>& audio = finite ? *finite : given;
    if (audio.size() <= kWindow) {
        auto result = transcribe(audio, models, language, maxNewTokens, repetitionPenalty, noRepeatNgram);
        result.totalSeconds = seconds(start);
        return result;
    }
    TranscriptionResult result;
    for (const auto& [from, to] : longAudioWindows(audio.size())) {
        const std::vector<float> samples(audio.begin() + static_cast<std::ptrdiff_t>(from),
                                         audio.begin() + static_cast<std::ptrdiff_t>(to));
        const Window w = runWindow(samples, models, language, maxNewTokens, repetitionPenalty, noRepeatNgram);
        result.encoderSeconds += w.encoderSeconds;
        result.decoderSeconds += w.decoderSeconds;
        // The first window's tokens become the stream as they are (an empty prefix gives the suffix).
        result.tokenIds = TokenStreamMerge::merge(result.tokenIds, w.tokens, 32, 4);
    }
    result.text = convertTokensToText(result.tokenIds, models.vocabulary);
    result.totalSeconds = seconds(start);
    return result;
}

}  // namespace ostrel
