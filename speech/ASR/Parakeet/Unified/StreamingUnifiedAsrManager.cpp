#include "speech/ASR/Parakeet/Unified/StreamingUnifiedAsrManager.hpp"

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedModelSupport.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedRnntDecoder.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace ostrel {

namespace fs = std::filesystem;
namespace names = ModelNames::ParakeetUnified;

StreamingUnifiedAsrManager::StreamingUnifiedAsrManager(std::optional<platform::ml::ModelConfiguration> configuration,
                                                       const UnifiedConfig& config,
                                                       UnifiedEncoderPrecision encoderPrecision)
    : UnifiedRecogniserCore("UnifiedStreaming", std::move(configuration), config, encoderPrecision), windower_(config) {}

StreamingUnifiedAsrManager::~StreamingUnifiedAsrManager() = default;

std::string StreamingUnifiedAsrManager::displayName() const {
    return "Parakeet Unified 0.6B (" + std::to_string(config_.latencyMs()) + "ms)";
}

void StreamingUnifiedAsrManager::loadModels() { loadModels(std::optional<fs::path>{}); }

void StreamingUnifiedAsrManager::loadModels(const std::optional<fs::path>& to,
                                            const std::optional<platform::ml::ModelConfiguration>& configuration,
                                            DownloadProgressHandler progressHandler) {
    if (configuration) setMlConfiguration(*configuration);
    const fs::path parent = to ? *to : MLModelConfigurationUtils::defaultModelsDirectory();
    const fs::path folder = parent / repo::folderName(Repo::parakeetUnified);
    const NameSet required{names::streamingEncoderFile(encoderPrecision_, config_.contextSuffix()), names::decoderFile,
                           names::jointDecisionFile, names::vocab};
    const std::optional<std::string> variant =
        encoderPrecision_ == UnifiedEncoderPrecision::fp16 ? std::optional<std::string>("fp16") : std::nullopt;
    ModelHub::loadWithRecovery<int>(Repo::parakeetUnified, parent, required, variant, DownloadConfig{1800, 1048576, 120, 4},
                                    std::move(progressHandler), [&] {
                                        loadModels(folder);
                                        return 0;
                                    });
}

void StreamingUnifiedAsrManager::loadModels(const fs::path& from) {
    StreamingOperationGate::Turn turn(gate_);
    logger_.info("Loading Parakeet Unified CoreML models from " + from.string() + "...");
    loadModelFiles(from, from / names::streamingEncoderFile(encoderPrecision_, config_.contextSuffix()),
                   config_.windowSamples());
    logger_.info("Parakeet Unified models loaded (latency " + std::to_string(config_.latencyMs()) + "ms).");
}

void StreamingUnifiedAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
                                                             const CtcModels& ctcModels,
                                                             const std::optional<VocabularyRescorer::Config>& config,
    const std::optional<fs::path>& ctcModelDirectory) {
    StreamingOperationGate::Turn turn(gate_);
    auto session = makeBoostingSession(vocabulary, ctcModels, config, ctcModelDirectory);
    {
        std::lock_guard lock(stateMutex_);
        vocabularyBoosting_ = std::move(session);
        vocabAudio_.clear();
        vocabAudioGlobalStart_ = samplesGlobalStart_ + static_cast<std::int64_t>(samples_.size());
        rescoredTranscript_ += transcriptCache_;
        transcriptCache_.clear();
    }
    logger_.info("Vocabulary boosting configured with " + std::to_string(vocabulary.terms.size()) + " terms");
}

void StreamingUnifiedAsrManager::appendAudio(const platform::AudioPCMBuffer& buffer) {
    appendSamples(audioStream_->convert(buffer));
}

void StreamingUnifiedAsrManager::appendSamples(std::span<const float> samples) {
    std::lock_guard lock(stateMutex_);
    // A finished stream plans no more windows: what comes after finish() would only pile up.
    if (finished_) {
        if (!samples.empty() && !warnedAfterFinish_) {
            warnedAfterFinish_ = true;
            logger_.warning("Audio appended after finish() is dropped; call reset() to start a new stream");
        }
        return;
    }
    appendFinite(samples_, samples);
    if (vocabularyBoosting_) appendFinite(vocabAudio_, samples);
}

std::string StreamingUnifiedAsrManager::getPartialTranscript() const {
    std::lock_guard lock(stateMutex_);
    return transcriptLocked();
}

std::string StreamingUnifiedAsrManager::transcriptLocked() const {
    if (!vocabularyBoosting_) return unifiedModels::trimHorizontal(transcriptCache_);
    std::string text = rescoredTranscript_;
    for (const auto& t : vocabTimings_) text += t.token;
    return unifiedModels::trimHorizontal(text);
}

void StreamingUnifiedAsrManager::setPartialTranscriptCallback(TranscriptCallback callback) {
    std::lock_guard lock(stateMutex_);
    partialCallback_ = std::move(callback);
}

std::vector<TokenTiming> StreamingUnifiedAsrManager::consumeTokenTimings() {
    std::lock_guard lock(stateMutex_);
    std::vector<TokenTiming> out;
    out.swap(pendingTokenTimings_);
    return out;
}

std::vector<WordTiming> StreamingUnifiedAsrManager::consumeWordTimings() { return buildWordTimings(consumeTokenTimings()); }

void StreamingUnifiedAsrManager::resetLocked() {
    audioStream_->reset();
    finished_ = false;
    warnedAfterFinish_ = false;
    samples_.clear();
    samplesGlobalStart_ = 0;
    windower_.reset();
    accumulatedTokenIds_.clear();
    transcriptCache_.clear();
    pendingTokenTimings_.clear();
    rescoredTranscript_.clear();
    vocabTimings_.clear();
    vocabAudio_.clear();
    processedChunks_ = 0;
    vocabAudioGlobalStart_ = 0;
    melCache_.clear();
}

void StreamingUnifiedAsrManager::reset() {
    StreamingOperationGate::Turn turn(gate_);
    turn.startNewGeneration();
    std::shared_ptr<UnifiedRnntDecoder> rnnt;
    {
        std::lock_guard lock(stateMutex_);
        resetLocked();
        rnnt = rnntDecoder_;
    }
    if (rnnt) rnnt->reset();
}

void StreamingUnifiedAsrManager::cleanup() noexcept {
    StreamingOperationGate::Turn turn(gate_);
    turn.startNewGeneration();
    std::lock_guard lock(stateMutex_);
    resetLocked();
    releaseModelsLocked();
    logger_.info("StreamingUnifiedAsrManager resources cleaned up");
}

std::int64_t StreamingUnifiedAsrManager::processedChunks() const {
    std::lock_guard lock(stateMutex_);
    return processedChunks_;
}

std::vector<std::int64_t> StreamingUnifiedAsrManager::accumulatedTokenIds() const {
    std::lock_guard lock(stateMutex_);
    return accumulatedTokenIds_;
}

std::size_t StreamingUnifiedAsrManager::keptSamples() const {
    std::lock_guard lock(stateMutex_);
    return samples_.size();
}

std::int64_t StreamingUnifiedAsrManager::samplesGlobalStart() const {
    std::lock_guard lock(stateMutex_);
    return samplesGlobalStart_;
}

std::size_t StreamingUnifiedAsrManager::vocabularyAudioSamples() const {
    std::lock_guard lock(stateMutex_);
    return vocabAudio_.size();
}

bool StreamingUnifiedAsrManager::hasVocabularyBoosting() const {
    std::lock_guard lock(stateMutex_);
    return vocabularyBoosting_ != nullptr;
}

}  // namespace ostrel
