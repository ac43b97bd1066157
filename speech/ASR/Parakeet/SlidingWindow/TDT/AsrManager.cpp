#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Shared/TranscriptText.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/Error.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"
#include "speech/Shared/MLArrayCache.hpp"

namespace ostrel {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

AsrManager::AsrManager(ASRConfig config, std::optional<AsrModels> models) : config_(std::move(config)) {
    if (models) install(*models);
    prewarmSharedCache();
    (void)progressEmitter_.ensureSession();
}

void AsrManager::prewarmSharedCache() {
    try {
        sharedMLArrayCache().prewarm({{{1, modelWindowSamples}, MultiArrayDataType::float32},
                                      {{1}, MultiArrayDataType::int32},
                                      {{2, 1, 640}, MultiArrayDataType::float32}});
    } catch (...) {
        // Prewarming is an optimisation; a failed allocation shows up again where it matters.
    }
}

void AsrManager::install(const AsrModels& models) {
    std::lock_guard lock(mutex_);
    models_.asrModels = models;
    models_.preprocessor = models.preprocessor;
    models_.encoder = models.encoder;
    models_.decoder = models.decoder;
    models_.joint = models.joint;
    vocabulary_ = models.vocabulary;
}

void AsrManager::loadModels(const AsrModels& models) {
    logger_.info("Loading AsrManager with provided models");
    install(models);
    logger_.info("AsrManager loaded successfully with provided models");
}

std::shared_ptr<AsrManager> AsrManager::makeWorkerClone() const {
    const Installed m = installed();
    if (!m.asrModels) return nullptr;
    return std::make_shared<AsrManager>(config_, m.asrModels);
}

void AsrManager::reset() { sharedMLArrayCache().clear(); }

void AsrManager::cleanup() {
    {
        std::lock_guard lock(mutex_);
        models_ = Installed{};
    }
    sharedMLArrayCache().clear();
    logger_.info("AsrManager resources cleaned up");
}

AsrManager::Installed AsrManager::installed() const {
    std::lock_guard lock(mutex_);
    return models_;
}

bool AsrManager::isAvailable() const {
    const Installed m = installed();
    if (!m.decoder || !m.joint) return false;
    if (!m.asrModels || m.asrModels->version == AsrModelVersion::tdtCtc110m) return m.preprocessor != nullptr;
    return m.preprocessor && m.encoder;
}

namespace {

// Whether a model takes audio or features of any length: every input of rank 2 or more (the
// lengths are rank 1) leaves its last axis, the time axis, free.
bool takesAnyLength(const platform::ml::Model& model) {
    for (const auto& input : model.description().inputs)
        if (input.shape.size() >= 2 && input.shape.back() >= 0) return false;
    return true;
}

}  // namespace

bool AsrManager::frontEndTakesAnyLength() const {
    const Installed m = installed();
    if (!m.preprocessor || !takesAnyLength(*m.preprocessor)) return false;
    return !m.encoder || takesAnyLength(*m.encoder);
}

int AsrManager::decoderLayerCount() const {
    // Without models, the default generation's.
    return asrModelVersion::decoderLayers(modelVersion().value_or(AsrModelVersion::v3));
}

std::optional<AsrModelVersion> AsrManager::modelVersion() const {
    std::lock_guard lock(mutex_);
    if (!models_.asrModels) return std::nullopt;
    return models_.asrModels->version;
}

int AsrManager::parallelChunkConcurrency() const { return std::max(1, config_.parallelChunkConcurrency); }

bool AsrManager::melChunkContext() const {
    if (config_.melChunkContextOverride) return *config_.melChunkContextOverride;
    return modelVersion() != AsrModelVersion::v3;
}

Vocabulary AsrManager::vocabulary() const {
    std::lock_guard lock(mutex_);
    return vocabulary_;
}

ProgressStream AsrManager::transcriptionProgressStream() { return progressEmitter_.ensureSession(); }

std::string AsrManager::convertTokensToText(const std::vector<int>& tokenIds) const {
    if (tokenIds.empty()) return {};
    std::string joined;
    {
        std::lock_guard lock(mutex_);
        for (int id : tokenIds) {
            const auto it = vocabulary_.find(id);
            if (it != vocabulary_.end() && !TranscriptText::isControlPiece(it->second)) joined += it->second;
        }
    }
    static const std::string mark = "\u2581";
    std::string text;
    text.reserve(joined.size());
    for (std::size_t i = 0; i < joined.size();) {
        if (joined.compare(i, mark.size(), mark) == 0) {
            text += ' ';
            i += mark.size();
        } else {
            text += joined[i++];
        }
    }
    const auto b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

ASRResult AsrManager::transcribe(const std::vector<float>& given, TdtDecoderState& decoderState,
                                 std::optional<Language> language, std::stop_token stop) {
    const auto finite = finiteCopy(given);
    const std::vector<float>& samples = finite ? *finite : given;
    const bool longAudio = samples.size() > static_cast<std::size_t>(modelWindowSamples);
    if (longAudio) (void)progressEmitter_.ensureSession();
    try {
        ASRResult result = transcribeWithState(samples, decoderState, language, std::move(stop));
        if (longAudio) progressEmitter_.finishSession();
        return result;
    } catch (...) {
        if (longAudio) progressEmitter_.failSession(std::current_exception());
        throw;
    }
}

ASRResult AsrManager::transcribeWithState(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                          std::optional<Language> language, std::stop_token stop) {
    if (!isAvailable()) throw ASRError::notInitialized();
    const std::size_t n = samples.size();
    const auto shortest = static_cast<std::size_t>(static_cast<double>(config_.sampleRate) * 0.3);
    if (n < shortest) throw ASRError::invalidAudioData();
    const auto started = std::chrono::steady_clock::now();
    if (n > static_cast<std::size_t>(modelWindowSamples)) {
        // Longer audio goes in overlapping chunks; the caller's decoder state is not used.
        const ChunkProcessor processor = ChunkProcessor::standard(std::make_shared<ArrayAudioSampleSource>(samples));
        return processor.process(
            *this, started, [this](double fraction) { progressEmitter_.report(fraction); }, language, std::move(stop));
    }
    std::vector<float> window(samples);
    std::size_t L = n;
    if (n % samplesPerFrame != 0) {
        const std::size_t next = (n / samplesPerFrame + 1) * samplesPerFrame;
        if (next <= static_cast<std::size_t>(modelWindowSamples)) L = next;
    }
    // Models that take any length run on the take's own frames; fixed-shape ones on the window.
    window.resize(frontEndTakesAnyLength() ? L : static_cast<std::size_t>(modelWindowSamples), 0.0f);
    const InferenceResult inference =
        executeMLInferenceWithTimings(window, static_cast<int>(L), std::nullopt, decoderState, 0, true, 0, language,
                                      std::nullopt, std::nullopt, std::move(stop));
    const TdtHypothesis& h = inference.hypothesis;
    ASRResult result;
    result.text = convertTokensToText(h.ySequence);
    result.tokenTimings = createTokenTimings(h.ySequence, h.timestamps, h.tokenConfidences, h.tokenDurations);
    const bool empty = result.text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
    result.confidence = calculateConfidence(static_cast<int>(h.ySequence.size()), empty, h.tokenConfidences);
    result.duration = static_cast<double>(n) / static_cast<double>(config_.sampleRate);
    result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

std::shared_ptr<DictionaryFeatureProvider> AsrManager::preparePreprocessorInput(const std::vector<float>& samples,
                                                                               std::optional<int> actualLength) {
    const auto n = static_cast<std::int64_t>(samples.size());
    auto audio = sharedMLArrayCache().getArray({1, n}, MultiArrayDataType::float32);
    // Row 0 of a [1, N] array: its innermost stride is 1 whatever the padding.
    if (n > 0) std::memcpy(audio->data(), samples.data(), samples.size() * sizeof(float));
    auto length = MultiArray::make({1}, MultiArrayDataType::int32);
    length->dataAs<std::int32_t>()[0] = actualLength.value_or(static_cast<int>(n));
    return std::make_shared<DictionaryFeatureProvider>(
        std::map<std::string, FeatureValue>{{"audio_signal", FeatureValue(audio)}, {"audio_length", FeatureValue(length)}});
}

namespace {

std::string joinedSorted(const std::set<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

// The encoder's inputs: the preprocessor's output as it is when it holds them all, else each
// input taken from the output or, failing that, from the preprocessor's input.
std::shared_ptr<const platform::ml::FeatureProvider> prepareEncoderInput(
    const platform::ml::Model& encoder, const std::shared_ptr<const DictionaryFeatureProvider>& preprocessorOutput,
    const DictionaryFeatureProvider& originalInput) {
    const auto names = encoder.description().inputNames();
    bool all = true;
    for (const auto& name : names)
        if (!preprocessorOutput->featureValue(name)) all = false;
    if (all) return preprocessorOutput;
    std::map<std::string, FeatureValue> map;
    for (const auto& name : names) {
        if (auto v = preprocessorOutput->featureValue(name)) map[name] = *v;
        else if (auto w = originalInput.featureValue(name)) map[name] = *w;
        else
            throw ASRError::processingFailed("Missing required encoder input: " + name + ". Available inputs: " +
                                             joinedSorted(preprocessorOutput->featureNames()) + ", " +
                                             "fallback inputs: " + joinedSorted(originalInput.featureNames()));
    }
    return std::make_shared<DictionaryFeatureProvider>(std::move(map));
}

// Gives the window's sample array back to the shared cache on every way out.
struct ReturnToCache {
    std::shared_ptr<MultiArray> array;
    ~ReturnToCache() {
        if (array) sharedMLArrayCache().returnArray(std::move(array));
    }
};

}  // namespace

AsrManager::InferenceResult AsrManager::executeMLInferenceWithTimings(
    const std::vector<float>& samples, std::optional<int> originalLength, std::optional<int> actualAudioFrames,
    TdtDecoderState& decoderState, int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
    std::optional<Language> language, std::optional<int> emitTokensAfterGlobalFrame,
    std::optional<int> initialTimeIndexOverride, std::stop_token stop) {
    const auto input = preparePreprocessorInput(samples, originalLength);
    const ReturnToCache guard{input->multiArray("audio_signal")};

    const LoadedModel preprocessor = installed().preprocessor;
    if (!preprocessor) throw ASRError::notInitialized();
    if (stop.stop_requested()) throw platform::Cancelled();
    auto preprocessorOutput = std::make_shared<const DictionaryFeatureProvider>(
        preprocessor->prediction(*input, predictionOptions_));

    std::shared_ptr<const platform::ml::FeatureProvider> encoderOutput = preprocessorOutput;
    if (const LoadedModel encoder = installed().encoder) {
        const auto encoderInput = prepareEncoderInput(*encoder, preprocessorOutput, *input);
        if (stop.stop_requested()) throw platform::Cancelled();
        encoderOutput = std::make_shared<const DictionaryFeatureProvider>(encoder->prediction(*encoderInput, predictionOptions_));
    }
    const auto frames = encoderOutput->featureValue("encoder");
    if (!frames || !frames->multiArrayValue()) throw ASRError::processingFailed("Invalid encoder output");
    const auto lengthValue = encoderOutput->featureValue("encoder_length");
    if (!lengthValue || !lengthValue->multiArrayValue() || lengthValue->multiArrayValue()->count() < 1)
        throw ASRError::processingFailed("Invalid encoder output length");
    const int encoderSequenceLength = static_cast<int>((*lengthValue->multiArrayValue())[0]);

    const int audioFrames = actualAudioFrames
                                ? *actualAudioFrames
                                : (originalLength.value_or(static_cast<int>(samples.size())) + samplesPerFrame - 1) /
                                      samplesPerFrame;

    const Installed m = installed();
    if (!m.asrModels || !m.decoder || !m.joint) throw ASRError::notInitialized();
    const AsrModelVersion version = m.asrModels->version;
    ASRConfig decoderConfig = config_;
    decoderConfig.tdtConfig.blankId = asrModelVersion::blankId(version);
    decoderConfig.encoderHiddenSize = asrModelVersion::encoderHiddenSize(version);

    TdtHypothesis hypothesis;
    switch (version) {
        case AsrModelVersion::v3: {
            const Vocabulary vocab = vocabulary();
            TdtDecoderV3 decoder(decoderConfig);
            hypothesis = decoder.decodeWithTimings(frames->multiArrayValue(), encoderSequenceLength, audioFrames,
                                                   *m.decoder, *m.joint, decoderState, contextFrameAdjustment,
                                                   isLastChunk, globalFrameOffset, language, &vocab,
                                                   emitTokensAfterGlobalFrame, initialTimeIndexOverride, stop);
            break;
        }
        case AsrModelVersion::tdtJa: {
            if (language)
                logger_.debug(
                    "Ignoring `language` hint for tdtJa: TokenLanguageFilter currently supports Latin/Cyrillic only; "
                    "Japanese output is always kept.");
            TdtDecoderV3 decoder(decoderConfig);
            hypothesis = decoder.decodeWithTimings(frames->multiArrayValue(), encoderSequenceLength, audioFrames,
                                                   *m.decoder, *m.joint, decoderState, contextFrameAdjustment,
                                                   isLastChunk, globalFrameOffset, std::nullopt, nullptr,
                                                   emitTokensAfterGlobalFrame, initialTimeIndexOverride, stop);
            break;
        }
        case AsrModelVersion::v2:
        case AsrModelVersion::tdtCtc110m: {
            if (language)
                logger_.debug("Ignoring `language` hint: script filtering requires the v3 joint decoder; loaded model is " +
                              asrModelVersion::name(version) + ".");
            TdtDecoderV2 decoder(decoderConfig);
            hypothesis = decoder.decodeWithTimings(frames->multiArrayValue(), encoderSequenceLength, audioFrames,
                                                   *m.decoder, *m.joint, decoderState, contextFrameAdjustment,
                                                   isLastChunk, globalFrameOffset, emitTokensAfterGlobalFrame,
                                                   initialTimeIndexOverride, stop);
            break;
        }
    }
    return {std::move(hypothesis), encoderSequenceLength};
}

}  // namespace ostrel
