// The window loop of the unified streaming recogniser: planning, encoding and decoding each
// window, trimming the kept audio, and rescoring finished segments against the vocabulary.
#include <algorithm>
#include "speech/ASR/Shared/TranscriptText.hpp"
#include <cmath>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/ASR/Parakeet/Unified/StreamingUnifiedAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedModelSupport.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedRnntDecoder.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"

namespace ostrel {

void StreamingUnifiedAsrManager::processBufferedAudio() {
    StreamingOperationGate::Turn turn(gate_);
    {
        std::lock_guard lock(stateMutex_);
        if (!swiftMel_ || !encoder_ || !decoder_ || !jointDecision_) throw ASRError::notInitialized();
    }
    if (!processWindows(turn, false)) return;
    PendingCallbacks callbacks;
    maybeRescoreSegment(false, callbacks);
    turn.runCallbacks(callbacks);
}

std::string StreamingUnifiedAsrManager::finish() {
    appendSamples(audioStream_->drain());  // the resampler's delay belongs to the last window
    StreamingOperationGate::Turn turn(gate_);
    {
        std::lock_guard lock(stateMutex_);
        if (!tokenizer_ || !swiftMel_ || !encoder_ || !decoder_ || !jointDecision_) throw ASRError::notInitialized();
    }
    // A reset from a callback leaves nothing to finish.
    if (!processWindows(turn, true)) return {};
    {
        std::lock_guard lock(stateMutex_);
        finished_ = true;
    }
    PendingCallbacks callbacks;
    maybeRescoreSegment(true, callbacks);
    if (!turn.runCallbacks(callbacks)) return {};
    std::lock_guard lock(stateMutex_);
    return transcriptLocked();
}

bool StreamingUnifiedAsrManager::processWindows(StreamingOperationGate::Turn& turn, bool isFinal) {
    for (;;) {
        std::int64_t total = 0;
        {
            std::lock_guard lock(stateMutex_);
            total = samplesGlobalStart_ + static_cast<std::int64_t>(samples_.size());
        }
        const auto plan = windower_.nextWindow(total, isFinal);
        if (!plan) return true;
        PendingCallbacks callbacks;
        processWindow(*plan, callbacks);
        {
            std::lock_guard lock(stateMutex_);
            trimSamplesLocked();
        }
        if (!turn.runCallbacks(callbacks)) return false;
    }
}

void StreamingUnifiedAsrManager::processWindow(const UnifiedStreamingWindower::WindowPlan& plan,
                                               PendingCallbacks& callbacks) {
    std::shared_ptr<platform::ml::Model> encoder;
    std::shared_ptr<UnifiedRnntDecoder> rnnt;
    std::shared_ptr<Tokenizer> tokenizer;
    std::optional<UnifiedMelExtractor> mel;
    std::vector<float> window(static_cast<std::size_t>(config_.windowSamples()), 0.0f);
    std::int64_t validCount = 0;
    {
        std::lock_guard lock(stateMutex_);
        if (!swiftMel_ || !encoder_) throw ASRError::notInitialized();
        const std::int64_t localStart = plan.startSample - samplesGlobalStart_;
        const std::int64_t localEnd = plan.endSample - samplesGlobalStart_;
        if (localStart < 0 || static_cast<std::int64_t>(samples_.size()) < localEnd ||
            localEnd - localStart > static_cast<std::int64_t>(window.size()))
            throw ASRError::processingFailed("Streaming window out of range (trimmed too aggressively)");
        std::copy(samples_.begin() + localStart, samples_.begin() + localEnd, window.begin());
        validCount = localEnd - localStart;
        encoder = encoder_;
        rnnt = rnntDecoder_;
        tokenizer = tokenizer_;
        mel = swiftMel_;
    }
    const auto [melArray, melLength] = melCache_.features(*mel, window, validCount, plan.startSample);
    computedMelFrames_ = melCache_.computedFrames();
    const auto encoded = unifiedModels::encodeFeatures(*encoder, melArray, melLength);
    const std::int64_t from = windower_.decodedFrames - plan.startFrame;
    const std::int64_t to = encoded.validFrames - plan.rightContextFrames;
    if (from < 0 || to <= from || !rnnt) {
        std::lock_guard lock(stateMutex_);
        ++processedChunks_;
        return;
    }
    // Advanced before decoding: frames of a window whose decoding fails are not decoded again.
    windower_.decodedFrames = plan.startFrame + to;
    const auto emissions = rnnt->decode(*encoded.encoded, from, to, plan.startFrame);

    {
        std::lock_guard lock(stateMutex_);
        const double secondsPerFrame = static_cast<double>(config_.frameSamples) / static_cast<double>(config_.sampleRate);
        for (const auto& e : emissions) {
            accumulatedTokenIds_.push_back(e.token);
            if (!tokenizer) continue;
            const auto piece = tokenizer->piece(e.token);
            if (!piece || TranscriptText::isControlPiece(*piece)) continue;
            TokenTiming timing;
            timing.token = unifiedModels::pieceText(*piece);
            timing.tokenId = static_cast<int>(e.token);
            timing.startTime = static_cast<double>(e.frame * config_.frameSamples) / static_cast<double>(config_.sampleRate);
            timing.endTime = timing.startTime + secondsPerFrame;
            timing.confidence = e.prob;
            unifiedModels::appendClipped(pendingTokenTimings_, timing);
            if (!vocabularyBoosting_) transcriptCache_ += timing.token;
            else unifiedModels::appendClipped(vocabTimings_, timing);
        }
        ++processedChunks_;
        if (!emissions.empty() && partialCallback_) callbacks.add(partialCallback_, transcriptLocked());
    }
}

void StreamingUnifiedAsrManager::trimSamplesLocked() {
    const std::int64_t keep = windower_.consumedSamples - config_.windowSamples();
    if (samplesGlobalStart_ < keep && static_cast<std::int64_t>(samples_.size()) >= keep - samplesGlobalStart_) {
        samples_.erase(samples_.begin(), samples_.begin() + (keep - samplesGlobalStart_));
        samplesGlobalStart_ = keep;
    }
}

void StreamingUnifiedAsrManager::dropVocabAudioLocked(std::int64_t count) {
    if (count <= 0) return;
    count = std::min<std::int64_t>(count, static_cast<std::int64_t>(vocabAudio_.size()));
    vocabAudio_.erase(vocabAudio_.begin(), vocabAudio_.begin() + count);
    vocabAudioGlobalStart_ += count;
}

std::optional<std::size_t> StreamingUnifiedAsrManager::vocabSegmentCut(bool force) const {
    if (force) return vocabTimings_.size();
    // The last word may still grow: the segment ends where it begins.
    for (std::size_t i = vocabTimings_.size(); i-- > 0;) {
        if (!vocabTimings_[i].token.empty() && vocabTimings_[i].token[0] == ' ') {
            if (i >= 1) return i;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void StreamingUnifiedAsrManager::maybeRescoreSegment(bool force, PendingCallbacks& callbacks) {
    std::shared_ptr<const VocabularyBoostingSession> session;
    std::string segmentText;
    std::vector<TokenTiming> local;
    std::vector<float> audio;
    std::size_t cut = 0;
    {
        std::lock_guard lock(stateMutex_);
        session = vocabularyBoosting_;
        if (!session) return;
        if (vocabTimings_.empty()) {
            dropVocabAudioLocked(static_cast<std::int64_t>(vocabAudio_.size()) - config_.windowSamples());
            return;
        }
        const double segmentSamples = static_cast<double>(config_.sampleRate) * vocabSegmentSeconds;
        if (!force && static_cast<double>(vocabAudio_.size()) < segmentSamples) return;
        const auto c = vocabSegmentCut(force);
        if (!c) return;
        cut = *c;
        for (std::size_t i = 0; i < cut; ++i) segmentText += vocabTimings_[i].token;
        const double moment = static_cast<double>(vocabAudioGlobalStart_) / static_cast<double>(config_.sampleRate);
        for (std::size_t i = 0; i < cut; ++i) {
            const auto& t = vocabTimings_[i];
            if (t.startTime < moment) continue;
            TokenTiming shifted = t;
            shifted.startTime = t.startTime - moment;
            shifted.endTime = std::max(0.0, t.endTime - moment);
            local.push_back(std::move(shifted));
        }
        if (local.size() == cut) audio = vocabAudio_;
    }

    std::string newText = segmentText;
    if (local.size() == cut) {
        if (const auto result = session->rescore(segmentText, local, audio))
            newText = unifiedModels::rescoredSegmentText(segmentText, result->text);
    }

    {
        std::lock_guard lock(stateMutex_);
        rescoredTranscript_ += newText;
        vocabTimings_.erase(vocabTimings_.begin(), vocabTimings_.begin() + static_cast<std::ptrdiff_t>(cut));
        if (!vocabTimings_.empty()) {
            const auto keepFrom = static_cast<std::int64_t>(
                std::floor((vocabTimings_.front().startTime - vocabPreRollSeconds) * static_cast<double>(config_.sampleRate)));
            if (vocabAudioGlobalStart_ < keepFrom) dropVocabAudioLocked(keepFrom - vocabAudioGlobalStart_);
        } else {
            dropVocabAudioLocked(static_cast<std::int64_t>(vocabAudio_.size()));
        }
        if (newText != segmentText && partialCallback_) callbacks.add(partialCallback_, transcriptLocked());
    }
}

}  // namespace ostrel
