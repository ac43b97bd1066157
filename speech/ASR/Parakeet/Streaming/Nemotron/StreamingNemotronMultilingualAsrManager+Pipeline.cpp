// One chunk of the multilingual recogniser: energy gate, mel cache, cache-carrying encoder with
// the next chunk's encoder run on a second thread, greedy or speculative decoding, commit.
#include <cmath>
#include <future>

#include "platform/Environment.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManagerImpl.hpp"

namespace ostrel {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayPtr;
using platform::ml::PredictionOptions;
using Manager = StreamingNemotronMultilingualAsrManager;
namespace ma = multilingualArrays;

namespace {

bool isLow(std::span<const float> samples, float threshold) {
    if (samples.empty()) return true;
    double sum = 0;
    for (const float v : samples) sum += static_cast<double>(v) * v;
    const float rms = static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
    return rms < threshold;
}

}  // namespace

DictionaryFeatureProvider Manager::Impl::predict(const std::string& role, const ModelPtr& model,
                                                 const platform::ml::FeatureProvider& input, const Options& options) {
    ++predictionCounts[role];
    return model->prediction(input, options.value_or(PredictionOptions{}));
}

bool Manager::Impl::smartSpeculativeAllowed() const {
    const auto v = env().value("OSTREL_ENABLE_SMART_SPECULATIVE");
    return !(v && NemotronMultilingualSettings::isExplicitOff(*v));
}

void Manager::Impl::processChunk(std::span<const float> samples, const std::vector<float>* next) {
    if (!melExtractor || !encoder || !stream.cacheChannel || !stream.cacheTime || !stream.cacheLen || !stream.hState ||
        !stream.cState || !tokenizer)
        throw ASRError::notInitialized();
    Stream s = stream;
    DecoderState d{s.hState, s.cState, s.lastToken};
    ++chunkCount;

    const float threshold = settings.vadRmsThreshold;
    if (threshold > 0) {
        if (!isLow(samples, threshold)) {
            s.vadConsecutiveLowChunks = 0;
        } else if (++s.vadConsecutiveLowChunks >= settings.vadHangoverChunks) {
            ++vadSkipCount;
            s.absoluteFrameBase += static_cast<std::int64_t>(samples.size() / 1280);
            stream.vadConsecutiveLowChunks = s.vadConsecutiveLowChunks;
            stream.absoluteFrameBase = s.absoluteFrameBase;
            return;
        }
    }

    // The bias's record of emitted text is part of what a chunk changes.
    std::optional<NemotronVocabularyBias::MatchState> biasBefore;
    if (vocabularyBias) biasBefore = vocabularyBias->matchState();
    const auto restoreBias = [&] {
        if (vocabularyBias && biasBefore) vocabularyBias->restoreMatchState(*biasBefore);
    };

    std::future<std::optional<PrefetchResult>> prefetch;
    try {
        const std::uint64_t t0 = nowNanos();
        MultiArrayPtr encoded, encoderProj;
        if (s.prefetchedEncoded) {
            encoded = s.prefetchedEncoded;
            encoderProj = s.prefetchedEncoderProj;
            s.prefetchedEncoded.reset();
            s.prefetchedEncoderProj.reset();
            s.prefetchedMel.reset();
            prepNanos += nowNanos() - t0;
        } else {
            MultiArrayPtr mel = s.prefetchedMel ? s.prefetchedMel : melExtractor->melSpectrogram(samples);
            s.prefetchedMel.reset();
            prepNanos += nowNanos() - t0;
            const std::uint64_t t1 = nowNanos();
            const auto input = ma::prependMelCachePure(s.melCache.get(), *mel, config.totalMelFrames, config.melFeatures,
                                                       config.preEncodeCache);
            std::map<std::string, FeatureValue> features{
                {"mel", FeatureValue(input)},
                {"mel_length", FeatureValue(ma::int32Array({1}, static_cast<std::int32_t>(config.totalMelFrames)))},
                {"cache_len", FeatureValue(s.cacheLen)},
                {"prompt_id", FeatureValue(ma::int32Array({1}, currentPromptId))}};
            DictionaryFeatureProvider out;
            if (s.encoderState) {
                // Run on a copy of the state, so a failed chunk leaves the stream's state as it was.
                auto state = ma::cloneState(*encoder, *s.encoderState);
                ++predictionCounts["encoder"];
                out = encoder->prediction(DictionaryFeatureProvider(features), *state,
                                          encoderPredictionOptions.value_or(PredictionOptions{}));
                s.encoderState = state;
                if (auto a = out.multiArray("cache_len_out")) s.cacheLen = a;
            } else {
                features["cache_channel"] = FeatureValue(s.cacheChannel);
                features["cache_time"] = FeatureValue(s.cacheTime);
                out = predict("encoder", encoder, DictionaryFeatureProvider(features), encoderPredictionOptions);
                if (auto a = out.multiArray("cache_channel_out")) s.cacheChannel = a;
                if (auto a = out.multiArray("cache_time_out")) s.cacheTime = a;
                if (auto a = out.multiArray("cache_len_out")) s.cacheLen = a;
            }
            encoded = out.multiArray("encoded");
            if (!encoded) throw ASRError::processingFailed("Encoder failed to produce output");
            encoderProj = out.multiArray("encoder_proj");
            encNanos += nowNanos() - t1;
            s.melCache = ma::extractMelCachePure(*mel, config.melFeatures, config.preEncodeCache);
        }
        if (encoded->shape().size() < 3) throw ASRError::processingFailed("Encoder output has an unexpected shape");

        // The next chunk's encoder, on a second thread, from values captured now.
        if (next && !env().value("OSTREL_DISABLE_TRIPLE_STAGE") && !s.encoderState && s.cacheChannel && s.cacheTime &&
            s.cacheLen && prefetchMelExtractor && !(threshold > 0 && isLow(*next, threshold))) {
            prefetch = std::async(
                std::launch::async,
                [samplesAhead = *next, extractor = *prefetchMelExtractor, model = encoder, channel = s.cacheChannel,
                 time = s.cacheTime, len = s.cacheLen, melCache = s.melCache, prompt = currentPromptId,
                 total = config.totalMelFrames, bins = config.melFeatures,
                 cache = config.preEncodeCache]() -> std::optional<PrefetchResult> {
                    const auto mel = extractor.melSpectrogram(samplesAhead);
                    const auto input = ma::prependMelCachePure(melCache.get(), *mel, total, bins, cache);
                    DictionaryFeatureProvider in({{"mel", FeatureValue(input)},
                                                  {"mel_length", FeatureValue(ma::int32Array({1}, static_cast<std::int32_t>(total)))},
                                                  {"cache_channel", FeatureValue(channel)},
                                                  {"cache_time", FeatureValue(time)},
                                                  {"cache_len", FeatureValue(len)},
                                                  {"prompt_id", FeatureValue(ma::int32Array({1}, prompt))}});
                    const auto out = model->prediction(in);
                    PrefetchResult r{out.multiArray("encoded"),           out.multiArray("encoder_proj"),
                                     out.multiArray("cache_channel_out"), out.multiArray("cache_time_out"),
                                     out.multiArray("cache_len_out"),     nullptr};
                    if (!r.encoded || !r.cacheChannel || !r.cacheTime || !r.cacheLen) return std::nullopt;
                    r.newMelCache = ma::extractMelCachePure(*mel, bins, cache);
                    return r;
                });
        }

        const std::uint64_t td = nowNanos();
        const std::int64_t frames = encoded->shape()[2];
        std::vector<std::int64_t> newTokens;
        const bool speculative = smartSpeculativeAllowed() && jointNoEncProjBatched && decoder && encoderProj &&
                                 encoderProj->shape().size() >= 3 && encoderProj->shape()[2] == 640;
        if (speculative) decodeSpeculative(s, d, *encoded, *encoderProj, frames, newTokens);
        else decodeGreedy(s, d, *encoded, encoderProj, frames, newTokens);
        decNanos += nowNanos() - td;
        s.lastToken = d.token;
        s.hState = d.h;
        s.cState = d.c;

        if (prefetch.valid()) {
            // Encoding ahead only saves time: when it fails, the next chunk runs its own encoder,
            // and this chunk's result stands.
            std::optional<PrefetchResult> ahead;
            try {
                ahead = prefetch.get();
            } catch (const std::exception& e) {
                logger.debug(std::string("Encoding the next chunk ahead failed (") + e.what() +
                             "); it will be encoded on its own");
            }
            if (ahead) {
                ++predictionCounts["encoderPrefetch"];
                s.prefetchedEncoded = ahead->encoded;
                s.prefetchedEncoderProj = ahead->encoderProj;
                s.cacheChannel = ahead->cacheChannel;
                s.cacheTime = ahead->cacheTime;
                s.cacheLen = ahead->cacheLen;
                s.melCache = ahead->newMelCache;
            }
        }
        s.absoluteFrameBase += frames;
        ++s.processedChunks;
        stream = std::move(s);
        publish();
        if (!newTokens.empty() && partialCallback && !inBlankRescue)
            pendingCallbacks.add(partialCallback, tokenizer->decode(stream.accumulatedTokenIds).text);
    } catch (...) {
        restoreBias();
        if (prefetch.valid()) prefetch.wait();
        throw;
    }
}

void Manager::Impl::emitToken(Stream& s, DecoderState& d, std::int64_t token, std::int64_t frame, ArrayPtr h, ArrayPtr c,
                              std::vector<std::int64_t>& newTokens) {
    newTokens.push_back(token);
    s.accumulatedTokenIds.push_back(token);
    appendTokenTiming(s, token, frame);
    d.token = static_cast<std::int32_t>(token);
    d.h = std::move(h);
    d.c = std::move(c);
    if (config.langTagTokenIds.count(token)) {
        const auto piece = tokenizerPiece(token);
        if (piece && !s.firstDetectedLanguage) s.firstDetectedLanguage = NemotronMultilingualTokenizer::stripAngleBrackets(*piece);
    }
}

void Manager::Impl::decodeGreedy(Stream& s, DecoderState& d, const MultiArray& encoded, const ArrayPtr& encoderProj,
                                 std::int64_t frames, std::vector<std::int64_t>& newTokens) {
    for (std::int64_t t = 0; t < frames; ++t) {
        ArrayPtr step;
        if (encoderStepBuf && encoderStepBuf->count() == encoded.shape()[1]) {
            ma::fillEncoderStep(*encoderStepBuf, encoded, t);
            step = encoderStepBuf;
        } else {
            step = ma::extractEncoderStep(encoded, t);
        }
        ArrayPtr projStep;
        if (encoderProj && decoderJointNoEncProj) {
            if (encoderProjStepBuf && encoderProj->shape().size() >= 3 && encoderProjStepBuf->count() == encoderProj->shape()[2]) {
                ma::fillEncoderProjStep(*encoderProjStepBuf, *encoderProj, t);
                projStep = encoderProjStepBuf;
            } else {
                projStep = ma::extractEncoderProjStep(*encoderProj, t);
            }
        }
        const bool noPrealloc = env().value("OSTREL_DISABLE_TOKEN_PREALLOC").has_value();
        for (int emitted = 0; emitted < 10; ++emitted) {
            ArrayPtr token, tokenLength;
            if (tokenInputBuf && !noPrealloc) {
                tokenInputBuf->dataAs<std::int32_t>()[0] = d.token;
                token = tokenInputBuf;
            } else {
                token = ma::int32Array({1, 1}, d.token);
            }
            tokenLength = tokenLenBuf && !noPrealloc ? tokenLenBuf : ma::int32Array({1}, 1);
            const auto [k, h, c] = decodeStep({{"token", FeatureValue(token)},
                                                {"token_length", FeatureValue(tokenLength)},
                                                {"h_in", FeatureValue(d.h)},
                                                {"c_in", FeatureValue(d.c)}},
                                               step, projStep, greedyStep);
            if (k == config.blankIdx) break;
            emitToken(s, d, k, t, h, c, newTokens);
        }
    }
}

const Manager::Impl::StepKind Manager::Impl::greedyStep{
    "B3+B1 fused decoder_joint_noencproj failed", "Triple-fused decoder_joint_argmax failed", "Fused decoder_joint failed",
    "Decoder failed", "Joint failed", true};
const Manager::Impl::StepKind Manager::Impl::drainStep{"Drain B3+B1 failed", "Drain B2 failed", "Drain B1 failed",
                                                       "Drain decoder failed", "Drain joint failed", false};

Manager::Impl::StepResult Manager::Impl::decodeStep(std::map<std::string, FeatureValue> in, const ArrayPtr& step,
                                                    const ArrayPtr& projStep, const StepKind& kind) {
    StepResult r;
    if (decoderJointNoEncProj && projStep) {
        in["encoder_proj"] = FeatureValue(projStep);
        const auto out = predict("decoderJointNoEncProj", decoderJointNoEncProj, DictionaryFeatureProvider(in),
                                 decoderJointNoEncProjPredictionOptions);
        const auto logits = out.multiArray("logits");
        r.h = out.multiArray("h_out"), r.c = out.multiArray("c_out");
        if (!logits || !r.h || !r.c) throw ASRError::processingFailed(kind.b3Failed);
        r.token = selectToken(*logits);
    } else if (decoderJointArgmax && !prefersLogits()) {
        in["encoder"] = FeatureValue(step);
        const auto out = predict("decoderJointArgmax", decoderJointArgmax, DictionaryFeatureProvider(in),
                                 decoderJointArgmaxPredictionOptions);
        const auto id = out.multiArray("token_id");
        r.h = out.multiArray("h_out"), r.c = out.multiArray("c_out");
        if (!id || !r.h || !r.c) throw ASRError::processingFailed(kind.b2Failed);
        r.token = static_cast<std::int64_t>((*id)[0]);
    } else if (decoderJoint) {
        in["encoder"] = FeatureValue(step);
        const auto out = predict("decoderJoint", decoderJoint, DictionaryFeatureProvider(in), decoderJointPredictionOptions);
        const auto logits = out.multiArray("logits");
        r.h = out.multiArray("h_out"), r.c = out.multiArray("c_out");
        if (!logits || !r.h || !r.c) throw ASRError::processingFailed(kind.b1Failed);
        r.token = selectToken(*logits);
    } else if (decoder && joint) {
        const auto out = predict("decoder", decoder, DictionaryFeatureProvider(in),
                                 kind.bareUsesOptions ? decoderPredictionOptions : std::nullopt);
        const auto decoderOut = out.multiArray("decoder_out");
        r.h = out.multiArray("h_out"), r.c = out.multiArray("c_out");
        if (!decoderOut || !r.h || !r.c) throw ASRError::processingFailed(kind.decoderFailed);
        DictionaryFeatureProvider jin(
            {{"encoder", FeatureValue(step)}, {"decoder", FeatureValue(ma::sliceDecoderOutput(*decoderOut))}});
        const auto logits =
            predict("joint", joint, jin, kind.bareUsesOptions ? jointPredictionOptions : std::nullopt).multiArray("logits");
        if (!logits) throw ASRError::processingFailed(kind.jointFailed);
        r.token = selectToken(*logits);
    } else {
        throw ASRError::processingFailed("No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint");
    }
    return r;
}

}  // namespace ostrel
