// One window of live recognition: decoding with the state carried across windows, the token
// bookkeeping, confirmation, vocabulary boosting, the transcripts, the update, and recovery.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/Error.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrManager.hpp"
#include "speech/Shared/Audio/DecimalText.hpp"

namespace ostrel {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos; }

std::string oneDecimal(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

}  // namespace

double SlidingWindowAsrManager::receivedSeconds() const {
    return static_cast<double>(bufferStartIndex_ + static_cast<std::int64_t>(sampleBuffer_.size())) / 16000.0;
}

bool SlidingWindowAsrManager::processWindow(const std::vector<float>& window, std::int64_t windowStartSample,
                                            bool isLastChunk, std::stop_token stop) {
    const auto began = std::chrono::steady_clock::now();
    std::shared_ptr<AsrManager> asr;
    std::optional<TdtDecoderState> state;
    std::vector<int> previousTokens, previousTimestamps;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!decoderState_) {
            logger_.error("Decoder state not initialized");
            return true;
        }
        asr = asrManager_;
        if (!asr) return true;
        state = decoderState_;
        previousTokens = accumulatedTokens_;
        previousTimestamps = accumulatedTokenTimestamps_;
        generation = generation_;
    }
    if (stop.stop_requested()) return true;

    AsrManager::ChunkResult decoded;
    try {
        decoded = decoder_(*asr, window, *state, previousTokens, previousTimestamps,
                           static_cast<int>(windowStartSample / AsrManager::samplesPerFrame), isLastChunk,
                           config_.language, stop);
    } catch (const platform::Cancelled&) {
        return true;
    } catch (...) {
        if (stop.stop_requested()) return true;
        const auto failure = SlidingWindowAsrError::modelProcessingFailed(std::current_exception());
        {
            std::lock_guard lock(mutex_);
            // A failure of a window from before a reset says nothing about the fresh stream.
            if (generation != generation_) return false;
            ++failedWindowCount_;
            lastWindowError_ = failure;
            logger_.error("Model processing error (window failure #" + std::to_string(failedWindowCount_) +
                          "): " + failure.what());
        }
        attemptErrorRecovery(failure);
        return true;
    }

    ASRResult result;
    bool shouldConfirm = false;
    std::shared_ptr<const VocabularyBoostingSession> boosting;
    std::vector<int> absolute;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) {
            // reset() or startStreaming() ran during the decode: neither the old decoder state nor
            // the old window's tokens belong to the fresh stream.
            logger_.debug("Discarded a window decoded across a reset");
            return false;
        }
        decoderState_ = std::move(state);

        const int dropped = decoded.droppedPreviousTokens;
        std::vector<int> droppedTokens;
        if (dropped > 0 && dropped < static_cast<int>(accumulatedTokens_.size())) {
            droppedTokens.assign(accumulatedTokens_.end() - dropped, accumulatedTokens_.end());
            accumulatedTokens_.resize(accumulatedTokens_.size() - static_cast<std::size_t>(dropped));
            const std::size_t dropTimes = std::min(accumulatedTokenTimestamps_.size(), static_cast<std::size_t>(dropped));
            accumulatedTokenTimestamps_.resize(accumulatedTokenTimestamps_.size() - dropTimes);
        }
        if (!droppedTokens.empty() && asrManager_) {
            const std::string droppedText = asrManager_->convertTokensToText(droppedTokens);
            if (!droppedText.empty()) {
                const std::string spaced = " " + droppedText;
                if (volatileTranscript_ == droppedText)
                    volatileTranscript_.clear();
                else if (endsWith(volatileTranscript_, spaced))
                    volatileTranscript_.resize(volatileTranscript_.size() - spaced.size());
                else if (confirmedTranscript_ == droppedText)
                    confirmedTranscript_.clear();
                else if (endsWith(confirmedTranscript_, spaced))
                    confirmedTranscript_.resize(confirmedTranscript_.size() - spaced.size());
            }
        }

        absolute = applyGlobalFrameOffset(decoded.timestamps, windowStartSample);
        const double processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (!asrManager_) return true;  // cleaned up during the decode

        result.text = asrManager_->convertTokensToText(decoded.tokens);
        result.tokenTimings = asrManager_->createTokenTimings(decoded.tokens, absolute, decoded.confidences, {});
        result.confidence = asrManager_->calculateConfidence(static_cast<int>(decoded.tokens.size()),
                                                             blank(result.text), decoded.confidences);
        result.duration = static_cast<double>(window.size()) / static_cast<double>(asrManager_->config().sampleRate);
        result.processingTime = processingTime;

        accumulatedTokens_.insert(accumulatedTokens_.end(), decoded.tokens.begin(), decoded.tokens.end());
        for (std::size_t i = 0; i < decoded.tokens.size(); ++i)
            accumulatedTokenTimestamps_.push_back(i < absolute.size() ? absolute.at(i) : -1);

        ++processedChunks_;
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", processingTime);
        logger_.debug("Chunk " + std::to_string(processedChunks_) + ": '" + result.text + "', time: " + time + "s)");

        // Comparisons with a value that is not a number fail, as they should.
        const double received = receivedSeconds();
        shouldConfirm = config_.minContextForConfirmation <= received &&
                        config_.confirmationThreshold <= static_cast<double>(result.confidence);
        boosting = vocabularyBoosting_;
    }

    if (boosting) {
        const auto output = boosting->rescore(result.text, result.tokenTimings.value_or(std::vector<TokenTiming>{}),
                                              window);
        if (!output) {
            result.ctcDetectedTerms = std::vector<std::string>{};
        } else {
            result.text = output->text;
            result.ctcDetectedTerms = output->detectedTerms;
            std::vector<std::string> applied;
            for (const auto& r : output->replacements)
                if (r.shouldReplace && r.replacementWord) applied.push_back(*r.replacementWord);
            if (!applied.empty()) result.ctcAppliedTerms = std::move(applied);
        }
    }

    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) {
            logger_.debug("Discarded a window decoded across a reset");
            return false;
        }
        updateTranscriptionState(result, shouldConfirm);
    }
    publish(SlidingWindowTranscriptionUpdate(result.text, shouldConfirm, result.confidence,
                                             std::chrono::system_clock::now(), decoded.tokens,
                                             result.tokenTimings.value_or(std::vector<TokenTiming>{}),
                                             result.ctcDetectedTerms, result.ctcAppliedTerms));
    return true;
}

void SlidingWindowAsrManager::updateTranscriptionState(const ASRResult& result, bool shouldConfirm) {
    const double received = receivedSeconds();
    const std::string confidence = shortestDecimal(result.confidence);
    if (shouldConfirm) {
        if (!volatileTranscript_.empty()) confirmedTranscript_ = appendingVolatile(confirmedTranscript_, volatileTranscript_);
        volatileTranscript_ = result.text;
        logger_.debug("CONFIRMED (" + confidence + ", " + oneDecimal(received) +
                      "s context): promoted to confirmed; new volatile '" + result.text + "'");
    } else {
        volatileTranscript_ = appendingVolatile(volatileTranscript_, result.text);
        const std::string reason = config_.minContextForConfirmation <= received
                                       ? std::string("low confidence")
                                       : "insufficient context (" + oneDecimal(received) + "s)";
        logger_.debug("VOLATILE (" + confidence + "): " + reason + " - updated volatile '" + result.text + "'");
    }
}

void SlidingWindowAsrManager::attemptErrorRecovery(const std::exception& error) {
    logger_.warning(std::string("Attempting error recovery for: ") + error.what());
    const auto* own = dynamic_cast<const SlidingWindowAsrError*>(&error);
    if (!own) {
        resetDecoderForRecovery();
        return;
    }
    using Case = SlidingWindowAsrError::Case;
    switch (own->errorCase()) {
        case Case::streamAlreadyExists:
            logger_.error("Stream already exists - cannot recover automatically");
            break;
        case Case::audioBufferProcessingFailed:
            logger_.info("Recovering from audio buffer error");
            break;
        case Case::audioConversionFailed:
            logger_.info("Recovering from audio conversion error");
            break;
        case Case::modelProcessingFailed:
            logger_.info("Recovering from model processing error - resetting decoder state");
            resetDecoderForRecovery();
            break;
        case Case::invalidConfiguration:
            logger_.error("Configuration error cannot be recovered automatically");
            break;
        case Case::modelsNotLoaded:
            logger_.error("Models not loaded - cannot recover automatically");
            break;
        case Case::bufferOverflow:
            logger_.info("Buffer overflow handled automatically");
            break;
    }
}

void SlidingWindowAsrManager::resetDecoderForRecovery() {
    std::shared_ptr<AsrManager> asr;
    {
        std::lock_guard lock(mutex_);
        asr = asrManager_;
    }
    if (!asr) return;
    TdtDecoderState fresh = freshDecoderState(*asr);
    {
        std::lock_guard lock(mutex_);
        decoderState_ = std::move(fresh);
    }
    logger_.info("Successfully reset decoder state during error recovery");
}

}  // namespace ostrel
