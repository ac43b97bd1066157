// Audio intake, the per-window pipeline, token times, the end-of-utterance debounce and finish.
#include <algorithm>
#include <cmath>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/RnntDecoder.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"
#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

namespace ostrel {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
namespace cs = streamingChunkSize;

void StreamingEouAsrManager::appendAudio(const platform::AudioPCMBuffer& buffer) {
    appendSamples(audioStream_->convert(buffer));
}

void StreamingEouAsrManager::appendSamples(std::span<const float> samples) {
    std::lock_guard lock(stateMutex_);
    appendFinite(audioBuffer_, samples);
}

std::string StreamingEouAsrManager::process(const platform::AudioPCMBuffer& buffer) {
    appendAudio(buffer);
    processBufferedAudio();
    return {};
}

void StreamingEouAsrManager::processBufferedAudio() {
    StreamingOperationGate::Turn turn(gate_);
    streamingFeed::decodeWindows(
        turn, [&] { return nextWholeWindow(); },
        [&](const streamingFeed::Window& w, PendingCallbacks& callbacks) { processChunk(w, callbacks); });
}

std::optional<streamingFeed::Window> StreamingEouAsrManager::nextWholeWindow() const {
    std::lock_guard lock(stateMutex_);
    return streamingFeed::wholeWindow(audioBuffer_, static_cast<std::size_t>(cs::chunkSamples(chunkSize_)),
                                      static_cast<std::size_t>(cs::shiftSamples(chunkSize_)));
}

std::string StreamingEouAsrManager::finish() {
    appendSamples(audioStream_->drain());  // the resampler's delay belongs to the tail
    StreamingOperationGate::Turn turn(gate_);
    return streamingFeed::finishWindows(
        turn, [&] { return nextWholeWindow(); },
        [&] {
            std::lock_guard lock(stateMutex_);
            return streamingFeed::paddedTail(audioBuffer_, static_cast<std::size_t>(cs::chunkSamples(chunkSize_)));
        },
        [&](const streamingFeed::Window& w, PendingCallbacks& callbacks) { processChunk(w, callbacks); },
        [&] {
            std::lock_guard lock(stateMutex_);
            if (!tokenizer_) return std::string();
            std::string text = transcriptLocked();
            accumulatedTokenIds_.clear();
            accumulatedTokenTimestampsMs_.clear();
            accumulatedRawTokenStrings_.clear();
            accumulatedEouTimestampsMs_.clear();
            return text;
        });
}

std::string StreamingEouAsrManager::transcriptLocked() const {
    return tokenizer_ ? tokenizer_->decode(accumulatedTokenIds_) : std::string();
}

std::string StreamingEouAsrManager::getPartialTranscript() const {
    std::lock_guard lock(stateMutex_);
    return transcriptLocked();
}

void StreamingEouAsrManager::processChunk(const streamingFeed::Window& w, PendingCallbacks& callbacks) {
    const std::span<const float> window = w.samples;
    std::shared_ptr<platform::ml::Model> encoder;
    std::shared_ptr<RnntDecoder> rnnt;
    Caches caches;
    {
        std::lock_guard lock(stateMutex_);
        if (!streamingEncoder_ || !caches_.preCache || !caches_.channel || !caches_.time || !caches_.len || !rnntDecoder_)
            throw ASRError::notInitialized();
        encoder = streamingEncoder_;
        rnnt = rnntDecoder_;
        caches = caches_;
    }
    // Pre-emphasis restarts at every window.
    const auto mel = melProcessor_->computeFlat(window, 0.0f);
    auto signal = MultiArray::make({1, 128, mel.numFrames}, MultiArrayDataType::float32);
    std::copy(mel.mel.begin(), mel.mel.end(), signal->dataAs<float>());
    auto length = MultiArray::make({1}, MultiArrayDataType::int32);
    length->dataAs<std::int32_t>()[0] = mel.melLength;
    DictionaryFeatureProvider input({{"audio_signal", FeatureValue(signal)},
                                     {"audio_length", FeatureValue(length)},
                                     {"pre_cache", FeatureValue(caches.preCache)},
                                     {"cache_last_channel", FeatureValue(caches.channel)},
                                     {"cache_last_time", FeatureValue(caches.time)},
                                     {"cache_last_channel_len", FeatureValue(caches.len)}});
    const auto output = encoder->prediction(input);
    Caches next = caches;
    if (auto a = output.multiArray("new_pre_cache")) next.preCache = a;
    if (auto a = output.multiArray("new_cache_last_channel")) next.channel = a;
    if (auto a = output.multiArray("new_cache_last_time")) next.time = a;
    if (auto a = output.multiArray("new_cache_last_channel_len")) next.len = a;
    const auto encoded = output.multiArray("encoded_output");
    // A failed window commits nothing: caches, decoder state, tokens and counters stay as they were.
    if (!encoded) throw ASRError::processingFailed("Missing encoder output");
    const auto saved = rnnt->state();
    RnntDecoder::DecodeResult result;
    try {
        result = rnnt->decodeWithEOU(*encoded, 0, 0, cs::validOutputLen(chunkSize_));
    } catch (...) {
        rnnt->restoreState(saved);
        throw;
    }

    {
        std::lock_guard lock(stateMutex_);
        streamingFeed::consume(audioBuffer_, w.advance);
        caches_ = next;
        if (debugFeatures_) debugFeatureBuffer_.insert(debugFeatureBuffer_.end(), mel.mel.begin(), mel.mel.end());
        const bool hasTokens = !result.tokenIds.empty();
        accumulatedTokenIds_.insert(accumulatedTokenIds_.end(), result.tokenIds.begin(), result.tokenIds.end());
        if (tokenizer_ && hasTokens)
            for (const auto id : result.tokenIds)
                accumulatedRawTokenStrings_.push_back(tokenizer_->piece(id).value_or("<id:" + std::to_string(id) + ">"));
        if (hasTokens) {
            const int valid = cs::validOutputLen(chunkSize_);
            const auto frameMs = static_cast<std::int64_t>(
                std::round(static_cast<double>(cs::shiftSamples(chunkSize_)) * 1000.0 / (valid * 16000.0)));
            for (const auto f : result.tokenFrames)
                accumulatedTokenTimestampsMs_.push_back((processedChunks_ * valid + f) * frameMs);
        }
        if (partialCallback_ && tokenizer_ && hasTokens) callbacks.add(partialCallback_, transcriptLocked());
        totalSamplesProcessed_ += cs::shiftSamples(chunkSize_);
        const std::int64_t now = totalSamplesProcessed_;
        if (hasTokens) {
            eouFirstDetectedAt_.reset();
        } else if (result.eouDetected || eouFirstDetectedAt_) {
            if (!eouFirstDetectedAt_) eouFirstDetectedAt_ = now;
            if (!eouDetected_ && (now - *eouFirstDetectedAt_) * 1000 / 16000 >= eouDebounceMs_) {
                eouDetected_ = true;
                logger_.info("EOU confirmed at chunk " + std::to_string(processedChunks_) + " (" +
                             std::to_string(now * 1000 / 16000) + "ms)");
                accumulatedEouTimestampsMs_.push_back(now * 1000 / 16000);
                if (eouCallback_ && tokenizer_) callbacks.add(eouCallback_, transcriptLocked());
            }
        }
        ++processedChunks_;
    }
}

}  // namespace ostrel
