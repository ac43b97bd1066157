// Audio intake, the per-window pipeline, token times, the end-of-utterance debounce and finish.
#include <algorithm>
#include <cmath>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/RnntDecoder.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"

namespace ostrel {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
namespace cs = streamingChunkSize;

void StreamingEouAsrManager::appendAudio(const platform::AudioPCMBuffer& buffer) {
    const auto samples = audioConverter_->resampleBuffer(buffer);
    appendSamples(samples);
}

void StreamingEouAsrManager::appendSamples(std::span<const float> samples) {
    std::lock_guard lock(stateMutex_);
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
}

std::string StreamingEouAsrManager::process(const platform::AudioPCMBuffer& buffer) {
    appendAudio(buffer);
    processBufferedAudio();
    return {};
}

void StreamingEouAsrManager::processBufferedAudio() {
    std::lock_guard op(opMutex_);
    processWholeWindows();
}

void StreamingEouAsrManager::processWholeWindows() {
    const auto chunk = static_cast<std::size_t>(cs::chunkSamples(chunkSize_));
    const auto shift = static_cast<std::size_t>(cs::shiftSamples(chunkSize_));
    for (;;) {
        std::vector<float> window;
        {
            std::lock_guard lock(stateMutex_);
            if (audioBuffer_.size() < chunk) return;
            window.assign(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(chunk));
        }
        processChunk(window);
        std::lock_guard lock(stateMutex_);
        audioBuffer_.erase(audioBuffer_.begin(),
                           audioBuffer_.begin() + static_cast<std::ptrdiff_t>(std::min(shift, audioBuffer_.size())));
    }
}

std::string StreamingEouAsrManager::finish() {
    std::lock_guard op(opMutex_);
    // Every whole window still buffered is decoded before the padded tail, so no audio is lost.
    processWholeWindows();
    const auto chunk = static_cast<std::size_t>(cs::chunkSamples(chunkSize_));
    std::vector<float> tail;
    {
        std::lock_guard lock(stateMutex_);
        if (!audioBuffer_.empty()) {
            if (audioBuffer_.size() < chunk) audioBuffer_.resize(chunk, 0.0f);
            tail.assign(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(chunk));
        }
    }
    if (!tail.empty()) {
        processChunk(tail);
        // Only the decoded tail goes; audio appended meanwhile stays for the next utterance.
        std::lock_guard lock(stateMutex_);
        audioBuffer_.erase(audioBuffer_.begin(),
                           audioBuffer_.begin() + static_cast<std::ptrdiff_t>(std::min(chunk, audioBuffer_.size())));
    }
    std::lock_guard lock(stateMutex_);
    if (!tokenizer_) return {};
    std::string text = transcriptLocked();
    accumulatedTokenIds_.clear();
    accumulatedTokenTimestampsMs_.clear();
    accumulatedRawTokenStrings_.clear();
    accumulatedEouTimestampsMs_.clear();
    return text;
}

std::string StreamingEouAsrManager::transcriptLocked() const {
    return tokenizer_ ? tokenizer_->decode(accumulatedTokenIds_) : std::string();
}

std::string StreamingEouAsrManager::getPartialTranscript() const {
    std::lock_guard lock(stateMutex_);
    return transcriptLocked();
}

void StreamingEouAsrManager::processChunk(std::span<const float> window) {
    std::shared_ptr<platform::ml::Model> encoder;
    std::shared_ptr<RnntDecoder> rnnt;
    Caches caches;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(stateMutex_);
        if (!streamingEncoder_ || !caches_.preCache || !caches_.channel || !caches_.time || !caches_.len || !rnntDecoder_)
            throw ASRError::notInitialized();
        encoder = streamingEncoder_;
        rnnt = rnntDecoder_;
        caches = caches_;
        generation = generation_;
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

    TranscriptCallback partial, eou;
    std::string partialText, eouText;
    {
        std::lock_guard lock(stateMutex_);
        if (generation != generation_) {
            // A reset or clean-up ran meanwhile: this window belongs to the old stream.
            return;
        }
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
        if (partialCallback_ && tokenizer_ && hasTokens) {
            partial = partialCallback_;
            partialText = transcriptLocked();
        }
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
                if (eouCallback_ && tokenizer_) {
                    eou = eouCallback_;
                    eouText = transcriptLocked();
                }
            }
        }
        ++processedChunks_;
    }
    if (partial) partial(partialText);
    if (eou) eou(eouText);
}

}  // namespace ostrel
