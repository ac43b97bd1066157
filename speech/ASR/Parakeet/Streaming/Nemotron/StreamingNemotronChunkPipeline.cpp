// One chunk of the English cache-aware recogniser: mel cache, cache-carrying encoder, greedy
// RNN-T decoding; the chunk loop, finishing an utterance and the load-time encoder probe.
#include <algorithm>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/EncoderCacheManager.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronArrays.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingArrays.hpp"
#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"

namespace ostrel {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::MultiArrayPtr;
namespace na = nemotronArrays;

namespace {

constexpr int kMaxSymbolsPerFrame = 10;

// Index of the largest element, read as float32 over every element; the first wins a tie.
std::int64_t argmax(const MultiArray& logits) {
    std::int64_t best = 0;
    float bestValue = 0;
    for (std::int64_t i = 0; i < logits.count(); ++i) {
        const auto v = static_cast<float>(logits[i]);
        if (i == 0 || v > bestValue) best = i, bestValue = v;
    }
    return best;
}

void requireRank3(const MultiArray& a, const std::string& what) {
    if (a.shape().size() != 3) throw ASRError::processingFailed(what + " has an unexpected shape");
}

}  // namespace

void StreamingNemotronAsrManager::resetStates() {
    std::lock_guard lock(stateMutex_);
    resetStatesLocked();
}

void StreamingNemotronAsrManager::resetStatesLocked() {
    const auto c = EncoderCacheManager::createInitialCaches({config_.cacheChannelShape, config_.cacheTimeShape, {1}});
    stream_.cacheChannel = c.channel;
    stream_.cacheTime = c.time;
    stream_.cacheLen = c.len;
    stream_.cacheLen->dataAs<std::int32_t>()[0] = 1;  // a fresh stream starts with a cache length of 1
    stream_.melCache.reset();
    stream_.hState = MultiArray::make({config_.decoderLayers, 1, config_.decoderHidden}, MultiArrayDataType::float32);
    stream_.cState = MultiArray::make({config_.decoderLayers, 1, config_.decoderHidden}, MultiArrayDataType::float32);
    stream_.lastToken = static_cast<std::int32_t>(config_.blankIdx);
}

bool StreamingNemotronAsrManager::encoderProducesNonZeroOutput() {
    StreamingOperationGate::Turn turn(gate_);
    return probeEncoder();
}

bool StreamingNemotronAsrManager::probeEncoder() {
    std::shared_ptr<platform::ml::Model> encoder;
    StreamState s;
    NemotronStreamingConfig c;
    {
        std::lock_guard lock(stateMutex_);
        if (!encoder_ || !stream_.cacheChannel || !stream_.cacheTime || !stream_.cacheLen) throw ASRError::notInitialized();
        encoder = encoder_;
        s = stream_;
        c = config_;
    }
    auto mel = MultiArray::make({1, c.melFeatures, c.totalMelFrames}, MultiArrayDataType::float32);
    float* p = mel->dataAs<float>();
    for (std::int64_t i = 0; i < mel->count(); ++i) p[i] = static_cast<float>(i % 17) * 0.01f + 0.1f;
    DictionaryFeatureProvider in({{"mel", FeatureValue(mel)},
                                  {"mel_length", FeatureValue(streamingArrays::int32Array({1}, static_cast<std::int32_t>(c.totalMelFrames)))},
                                  {"cache_channel", FeatureValue(s.cacheChannel)},
                                  {"cache_time", FeatureValue(s.cacheTime)},
                                  {"cache_len", FeatureValue(s.cacheLen)}});
    const auto out = encoder->prediction(in);
    const auto encoded = out.multiArray("encoded");
    if (!encoded) throw ASRError::processingFailed("Encoder probe produced no `encoded` output");
    for (std::int64_t i = 0; i < encoded->count(); ++i)
        if ((*encoded)[i] != 0) return true;
    return false;
}

void StreamingNemotronAsrManager::processChunk(const streamingFeed::Window& window, PendingCallbacks& callbacks) {
    const std::span<const float> chunk = window.samples;
    std::shared_ptr<platform::ml::Model> encoder, decoder, joint, fused;
    std::shared_ptr<Tokenizer> tokenizer;
    std::optional<NemotronMelExtractor> extractor;
    StreamState s;
    NemotronStreamingConfig c;
    std::int64_t frameBase = 0;
    {
        std::lock_guard lock(stateMutex_);
        if (!melExtractor_ || !encoder_ || !decoder_ || !joint_ || !stream_.cacheChannel || !stream_.cacheTime ||
            !stream_.cacheLen || !stream_.hState || !stream_.cState)
            throw ASRError::notInitialized();
        encoder = encoder_, decoder = decoder_, joint = joint_, fused = decoderJoint_;
        tokenizer = tokenizer_;
        extractor = melExtractor_;
        s = stream_;
        c = config_;
        frameBase = absoluteFrameBase_;
    }
    const auto mel = extractor->melSpectrogram(chunk);
    const auto input = na::prependMelCache(*mel, s.melCache.get(), c.melFeatures, c.totalMelFrames, c.preEncodeCache);
    DictionaryFeatureProvider encIn({{"mel", FeatureValue(input)},
                                     {"mel_length", FeatureValue(streamingArrays::int32Array({1}, static_cast<std::int32_t>(c.totalMelFrames)))},
                                     {"cache_channel", FeatureValue(s.cacheChannel)},
                                     {"cache_time", FeatureValue(s.cacheTime)},
                                     {"cache_len", FeatureValue(s.cacheLen)}});
    const auto encOut = encoder->prediction(encIn);
    // Everything below works on the copies in `s`; the recogniser's state changes only when
    // the whole chunk has been decoded, so a failed chunk can be decoded again unchanged.
    if (auto a = encOut.multiArray("cache_channel_out")) s.cacheChannel = a;
    if (auto a = encOut.multiArray("cache_time_out")) s.cacheTime = a;
    if (auto a = encOut.multiArray("cache_len_out")) s.cacheLen = a;
    const auto encoded = encOut.multiArray("encoded");
    if (!encoded) throw ASRError::processingFailed("Encoder failed to produce output");
    requireRank3(*encoded, "Encoder output");
    s.melCache = na::extractMelCache(*mel, c.preEncodeCache);
    const std::int64_t frames = encoded->shape()[2];

    std::vector<std::int64_t> newTokens;
    std::vector<TokenTiming> newTimings;
    for (std::int64_t t = 0; t < frames; ++t) {
        const auto step = na::extractEncoderStep(*encoded, t);
        for (int n = 0; n < kMaxSymbolsPerFrame; ++n) {
            const auto token = streamingArrays::int32Array({1, 1}, s.lastToken);
            const auto tokenLength = streamingArrays::int32Array({1}, 1);
            MultiArrayPtr logits, hOut, cOut;
            if (fused) {
                DictionaryFeatureProvider in({{"token", FeatureValue(token)},
                                              {"token_length", FeatureValue(tokenLength)},
                                              {"h_in", FeatureValue(s.hState)},
                                              {"c_in", FeatureValue(s.cState)},
                                              {"encoder", FeatureValue(step)}});
                const auto out = fused->prediction(in);
                logits = out.multiArray("logits"), hOut = out.multiArray("h_out"), cOut = out.multiArray("c_out");
                if (!logits || !hOut || !cOut) throw ASRError::processingFailed("Fused decoder_joint failed");
            } else {
                DictionaryFeatureProvider in({{"token", FeatureValue(token)},
                                              {"token_length", FeatureValue(tokenLength)},
                                              {"h_in", FeatureValue(s.hState)},
                                              {"c_in", FeatureValue(s.cState)}});
                const auto out = decoder->prediction(in);
                const auto decoderOut = out.multiArray("decoder_out");
                hOut = out.multiArray("h_out"), cOut = out.multiArray("c_out");
                if (!decoderOut || !hOut || !cOut) throw ASRError::processingFailed("Decoder failed");
                requireRank3(*decoderOut, "Decoder output");
                DictionaryFeatureProvider jin(
                    {{"encoder", FeatureValue(step)}, {"decoder", FeatureValue(na::sliceDecoderOutput(*decoderOut))}});
                logits = joint->prediction(jin).multiArray("logits");
                if (!logits) throw ASRError::processingFailed("Joint failed");
            }
            const std::int64_t k = argmax(*logits);
            if (k == c.blankIdx) break;
            newTokens.push_back(k);
            TokenTiming timing;
            timing.token = tokenizer ? tokenizer->rawToken(k).value_or("") : "";
            timing.tokenId = static_cast<int>(k);
            timing.startTime = static_cast<double>(frameBase + t) * 0.08;
            timing.endTime = timing.startTime + 0.08;
            timing.confidence = 1.0f;
            newTimings.push_back(std::move(timing));
            s.lastToken = static_cast<std::int32_t>(k);
            s.hState = hOut;
            s.cState = cOut;
        }
    }

    std::lock_guard lock(stateMutex_);
    streamingFeed::consume(audioBuffer_, window.advance);
    stream_ = s;
    accumulatedTokenIds_.insert(accumulatedTokenIds_.end(), newTokens.begin(), newTokens.end());
    accumulatedTokenTimings_.insert(accumulatedTokenTimings_.end(), newTimings.begin(), newTimings.end());
    absoluteFrameBase_ += frames;
    ++processedChunks_;
    if (!newTokens.empty() && partialCallback_ && tokenizer_) callbacks.add(partialCallback_, transcriptLocked());
}

std::optional<streamingFeed::Window> StreamingNemotronAsrManager::nextWholeChunk() const {
    std::lock_guard lock(stateMutex_);
    const auto n = static_cast<std::size_t>(config_.chunkSamples());
    return streamingFeed::wholeWindow(audioBuffer_, n, n);
}

void StreamingNemotronAsrManager::processBufferedAudio() {
    StreamingOperationGate::Turn turn(gate_);
    {
        std::lock_guard lock(stateMutex_);
        if (!melExtractor_ || !encoder_ || !decoder_ || !joint_) throw ASRError::notInitialized();
    }
    streamingFeed::decodeWindows(
        turn, [&] { return nextWholeChunk(); },
        [&](const streamingFeed::Window& w, PendingCallbacks& queued) { processChunk(w, queued); });
}

StreamingNemotronAsrManager::FinishResult StreamingNemotronAsrManager::finishWithTokenTimings() {
    appendSamples(audioStream_->drain());  // the resampler's delay belongs to the tail
    StreamingOperationGate::Turn turn(gate_);
    std::size_t chunkSamples = 0;
    {
        std::lock_guard lock(stateMutex_);
        if (!tokenizer_ || !melExtractor_ || !encoder_ || !decoder_ || !joint_) throw ASRError::notInitialized();
        chunkSamples = static_cast<std::size_t>(config_.chunkSamples());
    }
    return streamingFeed::finishWindows(
        turn, [&] { return nextWholeChunk(); },
        [&] {
            std::lock_guard lock(stateMutex_);
            return streamingFeed::paddedTail(audioBuffer_, chunkSamples);
        },
        [&](const streamingFeed::Window& w, PendingCallbacks& queued) { processChunk(w, queued); },
        [&] {
            std::lock_guard lock(stateMutex_);
            FinishResult result{transcriptLocked(), accumulatedTokenTimings_};
            lastFinishTokenTimings_ = accumulatedTokenTimings_;
            accumulatedTokenIds_.clear();
            accumulatedTokenTimings_.clear();
            return result;
        });
}

std::string StreamingNemotronAsrManager::finish() { return finishWithTokenTimings().text; }

}  // namespace ostrel
