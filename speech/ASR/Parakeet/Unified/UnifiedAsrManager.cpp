#include "speech/ASR/Parakeet/Unified/UnifiedAsrManager.hpp"
#include "speech/ASR/Shared/TranscriptText.hpp"

#include <algorithm>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedModelSupport.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedRnntDecoder.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace ostrel {

namespace fs = std::filesystem;
namespace names = ModelNames::ParakeetUnified;

std::int64_t UnifiedBatchLayout::windowSamples() const {
    return config.sampleRate * 15 / config.frameSamples * config.frameSamples;
}

std::int64_t UnifiedBatchLayout::overlapSamples() const {
    const std::int64_t w = windowSamples();
    return std::min(w / 2, 2 * config.sampleRate) / config.frameSamples * config.frameSamples;
}

std::vector<std::int64_t> UnifiedBatchLayout::chunkStarts(std::int64_t totalSamples) const {
    if (totalSamples < 1) return {};
    std::vector<std::int64_t> starts{0};
    const std::int64_t stride = strideSamples(), overlap = overlapSamples();
    if (stride <= 0) return starts;
    // A further window only when it reaches past the overlap.
    for (std::int64_t k = 1; k * stride < totalSamples; ++k)
        if (k * stride + overlap < totalSamples) starts.push_back(k * stride);
    return starts;
}

UnifiedAsrManager::UnifiedAsrManager(std::optional<platform::ml::ModelConfiguration> configuration,
                                     const UnifiedConfig& config, UnifiedEncoderPrecision encoderPrecision)
    : UnifiedRecogniserCore("UnifiedOffline", std::move(configuration), config, encoderPrecision), layout_{config} {}

UnifiedAsrManager::~UnifiedAsrManager() = default;

void UnifiedAsrManager::loadModels() { loadModels(std::optional<fs::path>{}); }

void UnifiedAsrManager::loadModels(const std::optional<fs::path>& to,
                                   const std::optional<platform::ml::ModelConfiguration>& configuration,
                                   DownloadProgressHandler progressHandler) {
    if (configuration) setMlConfiguration(*configuration);
    const fs::path parent = to ? *to : MLModelConfigurationUtils::defaultModelsDirectory();
    const fs::path folder = parent / repo::folderName(Repo::parakeetUnified);
    const NameSet required{names::offlineEncoderFile(encoderPrecision_), names::decoderFile, names::jointDecisionFile,
                           names::vocab};
    const std::string variant = encoderPrecision_ == UnifiedEncoderPrecision::fp16 ? "offline-fp16" : "offline";
    ModelHub::loadWithRecovery<int>(Repo::parakeetUnified, parent, required, variant, DownloadConfig{1800, 1048576, 120, 4},
                                    std::move(progressHandler), [&] {
                                        loadModels(folder);
                                        return 0;
                                    });
}

void UnifiedAsrManager::loadModels(const fs::path& from) {
    StreamingOperationGate::Turn turn(gate_);
    logger_.info("Loading Parakeet Unified offline CoreML models from " + from.string() + "...");
    loadModelFiles(from, from / names::offlineEncoderFile(encoderPrecision_), config_.sampleRate * 15);
    logger_.info("Parakeet Unified offline models loaded (15 s window, 2 s overlap).");
}

void UnifiedAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                                    const std::optional<VocabularyRescorer::Config>& config,
    const std::optional<fs::path>& ctcModelDirectory) {
    StreamingOperationGate::Turn turn(gate_);
    auto session = makeBoostingSession(vocabulary, ctcModels, config, ctcModelDirectory);
    {
        std::lock_guard lock(stateMutex_);
        vocabularyBoosting_ = std::move(session);
    }
    logger_.info("Vocabulary boosting configured with " + std::to_string(vocabulary.terms.size()) + " terms");
}

std::shared_ptr<Tokenizer> UnifiedAsrManager::requireTokenizer() const {
    std::lock_guard lock(stateMutex_);
    if (!tokenizer_) throw ASRError::notInitialized();
    return tokenizer_;
}

std::string UnifiedAsrManager::textOf(const std::vector<ChunkToken>& merged, const Tokenizer& tokenizer) const {
    std::string text;
    for (const auto& t : merged)
        if (const auto piece = tokenizer.piece(t.token); piece && !TranscriptText::isControlPiece(*piece))
            text += unifiedModels::pieceText(*piece);
    return unifiedModels::trimHorizontal(text);
}

std::string UnifiedAsrManager::transcribe(std::span<const float> given) {
    const auto finite = finiteCopy(given);  // NaN and infinite samples heard as silence
    const std::span<const float> samples = finite ? std::span<const float>(*finite) : given;
    StreamingOperationGate::Turn turn(gate_);
    return transcribeLocked(samples);
}

std::string UnifiedAsrManager::transcribeLocked(std::span<const float> samples) {
    const auto tokenizer = requireTokenizer();
    const auto merged = decodedTokens(samples, *tokenizer);
    return rescoreIfConfigured(textOf(merged, *tokenizer), merged, samples);
}

std::string UnifiedAsrManager::transcribe(const platform::AudioPCMBuffer& buffer) {
    const auto samples = audioConverter_->resampleBuffer(buffer);
    return transcribe(std::span<const float>(samples));
}

UnifiedAsrManager::TranscriptionWithTimings UnifiedAsrManager::transcribeWithTimings(std::span<const float> given) {
    const auto finite = finiteCopy(given);  // NaN and infinite samples heard as silence
    const std::span<const float> samples = finite ? std::span<const float>(*finite) : given;
    StreamingOperationGate::Turn turn(gate_);
    const auto tokenizer = requireTokenizer();
    const auto merged = decodedTokens(samples, *tokenizer);
    const double secondsPerFrame = static_cast<double>(config_.frameSamples) / static_cast<double>(config_.sampleRate);
    const double duration = static_cast<double>(samples.size()) / static_cast<double>(config_.sampleRate);
    TranscriptionWithTimings result{textOf(merged, *tokenizer),
                                    tokenTimings(merged, secondsPerFrame, tokenizer->vocabulary(), duration)};
    std::shared_ptr<const VocabularyBoostingSession> session;
    {
        std::lock_guard lock(stateMutex_);
        session = vocabularyBoosting_;
    }
    if (session) {
        const std::vector<float> audio(samples.begin(), samples.end());
        if (const auto out = session->rescore(result.text, result.tokenTimings, audio)) result.text = out->text;
    }
    return result;
}

std::vector<ChunkToken> UnifiedAsrManager::decodedTokens(std::span<const float> samples, const Tokenizer& tokenizer) {
    ChunkProcessor processor;
    processor.sampleSource = std::make_shared<ArrayAudioSampleSource>(std::vector<float>(samples.begin(), samples.end()));
    processor.totalSamples = static_cast<std::int64_t>(samples.size());
    processor.overlapSeconds = 2.0;
    processor.melContextSamples = 1280;
    processor.noMelWarmupPrefixFrames = 0;
    Vocabulary vocabulary;
    for (const auto& [id, piece] : tokenizer.vocabulary()) vocabulary[static_cast<int>(id)] = piece;
    const auto spliceSafe = ChunkProcessor::spliceSafeTokenIds(vocabulary);
    const auto caseVariants = ChunkProcessor::caseVariantCanonicalIds(vocabulary);

    const std::int64_t total = static_cast<std::int64_t>(samples.size());
    std::vector<ChunkToken> merged;
    for (const std::int64_t start : layout_.chunkStarts(total)) {
        const std::int64_t end = std::min(total, start + layout_.windowSamples());
        auto tokens = transcribeWindow(samples, start, end);
        if (merged.empty()) merged = std::move(tokens);
        else merged = processor.mergeChunks(merged, tokens, spliceSafe, caseVariants);
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const ChunkToken& a, const ChunkToken& b) { return a.timestamp < b.timestamp; });
    return processor.collapseSeamWordDuplicates(merged, vocabulary);
}

std::vector<ChunkToken> UnifiedAsrManager::transcribeWindow(std::span<const float> samples, std::int64_t chunkStart,
                                                            std::int64_t chunkEnd) {
    std::shared_ptr<platform::ml::Model> encoder;
    std::shared_ptr<UnifiedRnntDecoder> rnnt;
    std::optional<UnifiedMelExtractor> mel;
    {
        std::lock_guard lock(stateMutex_);
        if (!swiftMel_ || !encoder_ || !rnntDecoder_) throw ASRError::notInitialized();
        encoder = encoder_;
        rnnt = rnntDecoder_;
        mel = swiftMel_;
    }
    std::vector<float> window(static_cast<std::size_t>(mel->windowSamples), 0.0f);
    const std::int64_t count = std::min<std::int64_t>(chunkEnd - chunkStart, static_cast<std::int64_t>(window.size()));
    std::copy_n(samples.begin() + chunkStart, count, window.begin());
    const auto encoded = unifiedModels::encodeWindow(*encoder, *mel, window, count);
    // Every window is decoded from blank state.
    rnnt->reset();
    const auto emissions = rnnt->decode(*encoded.encoded, 0, encoded.validFrames, chunkStart / config_.frameSamples);
    std::vector<ChunkToken> tokens;
    tokens.reserve(emissions.size());
    for (const auto& e : emissions) tokens.push_back({e.token, e.frame, e.prob, 0});
    return tokens;
}

std::vector<TokenTiming> UnifiedAsrManager::tokenTimings(const std::vector<ChunkToken>& merged, double secondsPerFrame,
                                                         const std::map<std::int64_t, std::string>& vocabulary,
                                                         std::optional<double> clipDuration) {
    std::vector<TokenTiming> out;
    for (const auto& t : merged) {
        const auto it = vocabulary.find(t.token);
        if (it == vocabulary.end() || TranscriptText::isControlPiece(it->second)) continue;
        TokenTiming timing;
        timing.token = unifiedModels::pieceText(it->second);
        timing.tokenId = static_cast<int>(t.token);
        timing.startTime = secondsPerFrame * static_cast<double>(t.timestamp);
        timing.endTime = timing.startTime + secondsPerFrame;
        timing.confidence = t.confidence;
        unifiedModels::appendClipped(out, std::move(timing));
    }
    if (clipDuration && !out.empty() && out.back().endTime > *clipDuration)
        out.back().endTime = std::max(*clipDuration, out.back().startTime);
    return out;
}

std::string UnifiedAsrManager::rescoreIfConfigured(const std::string& text, const std::vector<ChunkToken>& merged,
                                                   std::span<const float> samples) const {
    std::shared_ptr<const VocabularyBoostingSession> session;
    std::shared_ptr<Tokenizer> tokenizer;
    {
        std::lock_guard lock(stateMutex_);
        session = vocabularyBoosting_;
        tokenizer = tokenizer_;
    }
    if (!session || !tokenizer) return text;
    const double secondsPerFrame = static_cast<double>(config_.frameSamples) / static_cast<double>(config_.sampleRate);
    const double duration = static_cast<double>(samples.size()) / static_cast<double>(config_.sampleRate);
    const auto timings = tokenTimings(merged, secondsPerFrame, tokenizer->vocabulary(), duration);
    const std::vector<float> audio(samples.begin(), samples.end());
    const auto out = session->rescore(text, timings, audio);
    return out ? out->text : text;
}

void UnifiedAsrManager::appendAudio(const platform::AudioPCMBuffer& buffer) {
    appendSamples(audioStream_->convert(buffer));
}

void UnifiedAsrManager::appendSamples(std::span<const float> samples) {
    std::lock_guard lock(stateMutex_);
    appendFinite(bufferedSamples_, samples);
}

std::string UnifiedAsrManager::finish() {
    appendSamples(audioStream_->drain());  // the resampler's delay ends this stream
    StreamingOperationGate::Turn turn(gate_);
    std::vector<float> audio;
    {
        std::lock_guard lock(stateMutex_);
        audio = bufferedSamples_;
    }
    // A failure throws here and leaves the collected audio in place.
    const std::string text = transcribeLocked(audio);
    PendingCallbacks callbacks;
    {
        std::lock_guard lock(stateMutex_);
        // Only the transcribed audio goes; what was appended meanwhile stays for the next stream.
        bufferedSamples_.erase(bufferedSamples_.begin(),
                               bufferedSamples_.begin() +
                                   static_cast<std::ptrdiff_t>(std::min(audio.size(), bufferedSamples_.size())));
        lastTranscript_ = text;
        callbacks.add(partialCallback_, text);
    }
    turn.runCallbacks(callbacks);
    return text;
}

std::string UnifiedAsrManager::getPartialTranscript() const {
    std::lock_guard lock(stateMutex_);
    return lastTranscript_;
}

void UnifiedAsrManager::setPartialTranscriptCallback(TranscriptCallback callback) {
    std::lock_guard lock(stateMutex_);
    partialCallback_ = std::move(callback);
}

void UnifiedAsrManager::reset() {
    StreamingOperationGate::Turn turn(gate_);
    turn.startNewGeneration();
    std::shared_ptr<UnifiedRnntDecoder> rnnt;
    {
        std::lock_guard lock(stateMutex_);
        audioStream_->reset();
        bufferedSamples_.clear();
        lastTranscript_.clear();
        rnnt = rnntDecoder_;
    }
    if (rnnt) rnnt->reset();
}

void UnifiedAsrManager::cleanup() noexcept {
    StreamingOperationGate::Turn turn(gate_);
    turn.startNewGeneration();
    std::lock_guard lock(stateMutex_);
    audioStream_->reset();
    bufferedSamples_.clear();
    lastTranscript_.clear();
    releaseModelsLocked();
    logger_.info("UnifiedAsrManager resources cleaned up");
}

std::size_t UnifiedAsrManager::bufferedSampleCount() const {
    std::lock_guard lock(stateMutex_);
    return bufferedSamples_.size();
}

}  // namespace ostrel
