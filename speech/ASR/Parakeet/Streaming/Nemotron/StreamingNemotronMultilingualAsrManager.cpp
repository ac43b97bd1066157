// State, language selection, lifecycle, audio intake and finishing of the multilingual recogniser.
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManager.hpp"

#include <limits>
#include <mutex>
#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/Environment.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/EncoderCacheManager.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManagerImpl.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

namespace ostrel {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArrayDataType;
using Manager = StreamingNemotronMultilingualAsrManager;
using Lock = StreamingOperationGate::Turn;

namespace {

std::int32_t narrow32(std::int64_t v, const char* what) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range(std::string(what) + " does not fit in 32 bits");
    return static_cast<std::int32_t>(v);
}

}  // namespace

const platform::Environment& Manager::Impl::env() const {
    return environment ? *environment : platform::Environment::process();
}

Manager::StreamingNemotronMultilingualAsrManager(std::optional<platform::ml::ModelConfiguration> configuration)
    : impl_(std::make_unique<Impl>()) {
    impl_->settings = NemotronMultilingualSettings::processWide();
    impl_->audioStream = std::make_unique<AudioStreamResampler>();
    if (configuration) {
        impl_->mlConfiguration = *configuration;
    } else {
        impl_->mlConfiguration.allowLowPrecisionAccumulationOnGPU = true;
        impl_->mlConfiguration.computeUnits = platform::ml::ComputeUnits::cpuAndNeuralEngine;
    }
    impl_->stream.lastToken = static_cast<std::int32_t>(impl_->config.blankIdx);
    impl_->currentPromptId = static_cast<std::int32_t>(impl_->config.defaultPromptId);
}

Manager::~StreamingNemotronMultilingualAsrManager() = default;

void Manager::setEnvironment(const platform::Environment& environment) {
    Lock l(impl_->gate);
    impl_->environment = &environment;
}

void Manager::setPipelineSettings(const NemotronMultilingualSettings& settings) {
    Lock l(impl_->gate);
    impl_->settings = settings;
}

NemotronMultilingualSettings Manager::pipelineSettings() const {
    Lock l(impl_->gate);
    return impl_->settings;
}

void Manager::setPartialCallback(PartialCallback callback) {
    Lock l(impl_->gate);
    impl_->partialCallback = std::move(callback);
}

void Manager::setLanguage(const std::optional<std::string>& code) {
    Lock l(impl_->gate);
    auto& m = *impl_;
    const std::int32_t id = narrow32(m.config.promptId(code), "Prompt id");
    m.currentPromptId = id;
    m.currentLanguageCode = code;
    m.logger.info("Prompt id set to " + std::to_string(id) + " for language " + code.value_or("auto"));
    if (m.useForcedPrefix) {
        try {
            m.applyForcedPrefixLocked();
        } catch (const std::exception& e) {
            m.logger.error(std::string("Forced prefix seeding failed: ") + e.what());
        }
    }
}

void Manager::setForcedPrefix(bool enabled) {
    Lock l(impl_->gate);
    auto& m = *impl_;
    m.useForcedPrefix = enabled;
    m.logger.info(std::string("Forced prefix ") + (enabled ? "enabled" : "disabled"));
    if (enabled) {
        try {
            m.applyForcedPrefixLocked();
        } catch (const std::exception& e) {
            m.logger.error(std::string("Forced prefix seeding failed: ") + e.what());
        }
    }
}

bool Manager::forcedPrefixEnabled() const {
    Lock l(impl_->gate);
    return impl_->useForcedPrefix;
}

void Manager::setPromptId(std::int64_t id) {
    Lock l(impl_->gate);
    impl_->currentPromptId = narrow32(id, "Prompt id");
}

std::int64_t Manager::promptId() const {
    Lock l(impl_->gate);
    return impl_->currentPromptId;
}

std::optional<std::string> Manager::detectedLanguage() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->published.firstDetectedLanguage;
}

std::optional<std::string> Manager::currentLanguageCode() const {
    Lock l(impl_->gate);
    return impl_->currentLanguageCode;
}

void Manager::applyForcedPrefixIfNeeded() {
    Lock l(impl_->gate);
    impl_->applyForcedPrefixLocked();
}

void Manager::Impl::applyForcedPrefixLocked() {
    if (!useForcedPrefix || !currentLanguageCode || !tokenizer || !decoder || !stream.hState || !stream.cState) return;
    const auto tag = tokenizer->langTagTokenId(*currentLanguageCode);
    if (!tag) {
        logger.info("Forced prefix: no lang-tag token for " + *currentLanguageCode + "; skipping seed");
        return;
    }
    const std::int32_t tag32 = static_cast<std::int32_t>(*tag);
    DictionaryFeatureProvider in({{"token", FeatureValue(multilingualArrays::int32Array({1, 1}, tag32))},
                                  {"token_length", FeatureValue(multilingualArrays::int32Array({1}, 1))},
                                  {"h_in", FeatureValue(stream.hState)},
                                  {"c_in", FeatureValue(stream.cState)}});
    const auto out = decoder->prediction(in);
    const auto h = out.multiArray("h_out"), c = out.multiArray("c_out");
    if (!h || !c) {
        logger.warning("Forced prefix: decoder did not return h_out/c_out; skipping");
        return;
    }
    stream.hState = h;
    stream.cState = c;
    stream.lastToken = tag32;
    if (!stream.firstDetectedLanguage) stream.firstDetectedLanguage = currentLanguageCode;
    publish();
    logger.info("Forced prefix: seeded decoder with lang-tag token id " + std::to_string(*tag) + " for " +
                *currentLanguageCode);
}

void Manager::resetStates() {
    Lock l(impl_->gate);
    impl_->resetStatesLocked();
}

// The encoder caches, the prediction network's state and the chunk pipeline's look-ahead of a
// fresh stream; the transcript and the blank rescue's bookkeeping are the callers'.
void Manager::Impl::resetDecodingStates() {
    const auto caches = EncoderCacheManager::createInitialCaches({config.cacheChannelShape, config.cacheTimeShape, {1}});
    stream.cacheChannel = caches.channel;
    stream.cacheTime = caches.time;
    stream.cacheLen = caches.len;
    if (encoder && !encoder->description().states.empty()) stream.encoderState = encoder->makeState();
    if (stream.cacheLen) stream.cacheLen->dataAs<std::int32_t>()[0] = 1;
    stream.melCache.reset();
    stream.prefetchedMel.reset();
    stream.prefetchedEncoded.reset();
    stream.prefetchedEncoderProj.reset();
    stream.prefetchedCacheChannel.reset();
    stream.prefetchedCacheTime.reset();
    stream.prefetchedCacheLen.reset();
    const std::vector<std::int64_t> shape{config.decoderLayers, 1, config.decoderHidden};
    stream.hState = EncoderCacheManager::createZeroArray(shape, MultiArrayDataType::float32);
    stream.cState = EncoderCacheManager::createZeroArray(shape, MultiArrayDataType::float32);
    stream.lastToken = static_cast<std::int32_t>(config.blankIdx);
}

void Manager::Impl::resetStatesLocked() {
    resetDecodingStates();
    resetRescueState();
    publish();
}

void Manager::Impl::publish() {
    if (inBlankRescue) return;  // a re-decode shows nothing until it is merged or undone
    std::lock_guard lock(stateMutex);
    if (!stream.firstDetectedLanguage) stream.firstDetectedLanguage = published.firstDetectedLanguage;
    published = {stream.accumulatedTokenIds, stream.accumulatedTokenTimings, stream.firstDetectedLanguage, tokenizer};
}

void Manager::reset() noexcept {
    Lock l(impl_->gate);
    l.startNewGeneration();
    impl_->resetLocked();
}

void Manager::Impl::resetLocked() noexcept {
    audioStream->reset();
    {
        std::lock_guard lock(stateMutex);
        audioBuffer.clear();
        audioBufferOffset = 0;
        published = {};
    }
    stream.accumulatedTokenIds.clear();
    stream.accumulatedTokenTimings.clear();
    lastFinishTokenTimings.clear();
    stream.processedChunks = 0;
    stream.absoluteFrameBase = 0;
    stream.firstDetectedLanguage.reset();
    publish();
    if (vocabularyBias) vocabularyBias->resetMatchState();
    try {
        resetStatesLocked();
    } catch (const std::exception& e) {
        logger.error(std::string("Failed to reset states: ") + e.what());
    }
    if (useForcedPrefix) {
        try {
            applyForcedPrefixLocked();
        } catch (const std::exception& e) {
            logger.error(std::string("Forced prefix seeding failed: ") + e.what());
        }
    }
}

void Manager::cleanup() noexcept {
    Lock l(impl_->gate);
    l.startNewGeneration();
    auto& m = *impl_;
    m.resetLocked();
    m.melExtractor.reset();
    m.prefetchMelExtractor.reset();
    m.encoder.reset();
    m.decoder.reset();
    m.joint.reset();
    m.tokenizer.reset();
    m.stream.cacheChannel.reset();
    m.stream.cacheTime.reset();
    m.stream.cacheLen.reset();
    m.stream.melCache.reset();
    m.stream.hState.reset();
    m.stream.cState.reset();
    m.publish();
    m.logger.info("StreamingNemotronMultilingualAsrManager resources cleaned up");
}

bool Manager::Impl::ready(bool needTokenizer) const {
    if (!melExtractor || !encoder) return false;
    if (!decoderJoint && !decoderJointNoEncProj && !decoderJointArgmax && !(decoder && joint)) return false;
    return !needTokenizer || tokenizer != nullptr;
}

void Manager::appendAudio(const platform::AudioPCMBuffer& buffer) {
    const auto samples = impl_->audioStream->convert(buffer);
    std::lock_guard lock(impl_->stateMutex);
    appendFinite(impl_->audioBuffer, samples);
}

std::string Manager::process(const platform::AudioPCMBuffer& audioBuffer) {
    const auto samples = impl_->audioStream->convert(audioBuffer);
    return process(std::span<const float>(samples));
}

std::string Manager::process(std::span<const float> samples) {
    Lock l(impl_->gate);
    auto& m = *impl_;
    if (!m.ready(false)) throw ASRError::notInitialized();
    {
        std::lock_guard lock(m.stateMutex);
        appendFinite(m.audioBuffer, samples);
    }
    m.pendingCallbacks = {};
    m.runChunkLoop(l);
    return "";
}

bool Manager::Impl::flushCallbacks(StreamingOperationGate::Turn& turn) {
    PendingCallbacks calls = std::move(pendingCallbacks);
    pendingCallbacks = {};
    return turn.runCallbacks(calls);
}

// Cuts every whole chunk from the buffer and decodes it, the following chunk as look-ahead.
// Each chunk's callbacks run before the next chunk, with the gate given up.
bool Manager::Impl::runChunkLoop(StreamingOperationGate::Turn& turn) {
    for (;;) {
        // Read again for every chunk: a callback may have loaded another model set.
        const auto n = static_cast<std::size_t>(config.chunkSamples());
        std::vector<float> chunk;
        std::optional<std::vector<float>> next;
        {
            std::lock_guard lock(stateMutex);
            if (n == 0 || audioBuffer.size() - audioBufferOffset < n) return true;
            const auto at = [&](std::size_t i) { return audioBuffer.begin() + static_cast<std::ptrdiff_t>(audioBufferOffset + i); };
            chunk.assign(at(0), at(n));
            if (audioBuffer.size() - audioBufferOffset - n >= n) next.emplace(at(n), at(2 * n));
        }
        if (settings.rescueActive() && !inBlankRescue) {
            const std::int64_t start = rescueFrameCursor;
            processChunk(chunk, next ? &*next : nullptr);
            rescueFrameCursor += static_cast<std::int64_t>(n / 1280);
            // The chunk is decoded and committed; a failing rescue must not decode it again.
            consumeBuffered(n);
            updateRescueSpans(chunk, start);
        } else {
            processChunk(chunk, next ? &*next : nullptr);
            consumeBuffered(n);
        }
        // A reset or clean-up from a callback emptied the buffer: the stream this loop fed is gone.
        if (!flushCallbacks(turn)) return false;
    }
}

std::string Manager::finish() {
    Lock l(impl_->gate);
    return impl_->finishLocked(l).text;
}

void Manager::Impl::consumeBuffered(std::size_t count, bool tail) {
    std::lock_guard lock(stateMutex);
    audioBufferOffset += count;
    if (tail && audioBufferOffset >= audioBuffer.size()) {
        audioBuffer.clear();
        audioBufferOffset = 0;
    } else if (audioBufferOffset > 16 * static_cast<std::size_t>(config.chunkSamples())) {
        audioBuffer.erase(audioBuffer.begin(), audioBuffer.begin() + static_cast<std::ptrdiff_t>(audioBufferOffset));
        audioBufferOffset = 0;
    }
}

Manager::FinishResult Manager::Impl::finishLocked(StreamingOperationGate::Turn& turn) {
    {
        // The resampler's delay belongs to the tail.
        const auto tail = audioStream->drain();
        std::lock_guard lock(stateMutex);
        audioBuffer.insert(audioBuffer.end(), tail.begin(), tail.end());
    }
    if (!ready(true)) throw ASRError::notInitialized();
    pendingCallbacks = {};
    // Every whole chunk still buffered is decoded first, so nothing appended is dropped.
    if (!runChunkLoop(turn)) return {};
    const auto n = static_cast<std::size_t>(config.chunkSamples());
    std::vector<float> chunk;
    {
        std::lock_guard lock(stateMutex);
        chunk.assign(audioBuffer.begin() + static_cast<std::ptrdiff_t>(audioBufferOffset), audioBuffer.end());
    }
    const std::size_t r = chunk.size();
    if (r > 0) {
        chunk.resize(n, 0.0f);
        if (settings.rescueActive() && !inBlankRescue) {
            const std::int64_t start = rescueFrameCursor;
            processChunk(chunk, nullptr);
            rescueFrameCursor += static_cast<std::int64_t>(n / 1280);
            consumeBuffered(r, true);
            updateRescueSpans(chunk, start);
        } else {
            processChunk(chunk, nullptr);
            consumeBuffered(r, true);
        }
    }
    if (settings.rescueActive() && rescueSpanOpen) closeSpanAndMaybeRescue();
    // The tail's callbacks still see the running transcript; a finish called from one of them
    // takes the text, and this call then finds it taken.
    if (!flushCallbacks(turn) || !tokenizer) return {};
    const auto decoded = tokenizer->decode(stream.accumulatedTokenIds);
    std::optional<std::string> language = stream.firstDetectedLanguage;
    if (!language) {
        language = decoded.detectedLanguage;
        stream.firstDetectedLanguage = language;
    }
    lastFinishTokenCount = static_cast<std::int64_t>(stream.accumulatedTokenIds.size());
    lastFinishDetectedLanguage = language;
    lastFinishProcessedChunks = stream.processedChunks;
    lastFinishTokenTimings = stream.accumulatedTokenTimings;
    stream.accumulatedTokenIds.clear();
    stream.accumulatedTokenTimings.clear();
    publish();
    if (vocabularyBias) vocabularyBias->resetMatchState();
    FinishResult result{decoded.text, lastFinishTokenTimings};
    if (appendTerminalPunctuation) result.text = tidyTerminalPunctuation(decoded.text, lastFinishDetectedLanguage);
    return result;
}

Manager::FinishResult Manager::finishWithTokenTimings() {
    Lock l(impl_->gate);
    return impl_->finishLocked(l);
}

std::string Manager::getPartialTranscript() {
    std::lock_guard lock(impl_->stateMutex);
    auto& p = impl_->published;
    if (!p.tokenizer) return "";
    const auto decoded = p.tokenizer->decode(p.tokenIds);
    if (!p.firstDetectedLanguage) p.firstDetectedLanguage = decoded.detectedLanguage;
    return decoded.text;
}

std::vector<TokenTiming> Manager::getTokenTimings() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->published.tokenTimings;
}

Manager::DecodeStats Manager::lastDecodeStats() const {
    Lock l(impl_->gate);
    return {impl_->lastFinishTokenCount, impl_->lastFinishDetectedLanguage, impl_->lastFinishProcessedChunks};
}

std::string Manager::tidyTerminalPunctuation(const std::string& text, const std::optional<std::string>& language) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    int32_t begin = 0, end = u.length();
    while (begin < end && u_isUWhiteSpace(u.char32At(begin))) begin = u.moveIndex32(begin, 1);
    while (end > begin) {
        const int32_t prev = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(prev))) break;
        end = prev;
    }
    if (begin >= end) return text;
    icu::UnicodeString t(u, begin, end - begin);
    const UChar32 first = t.char32At(0);
    icu::UnicodeString head;
    head.append(first);
    head.toUpper(icu::Locale::getRoot());
    icu::UnicodeString result = head;
    result.append(t, U16_LENGTH(first), t.length() - U16_LENGTH(first));
    const UChar32 last = t.char32At(t.moveIndex32(t.length(), -1));
    static const UChar32 marks[] = {'.', '!', '?', 0x3002, 0xFF01, 0xFF1F, 0x2026};
    bool terminal = false;
    for (const UChar32 mark : marks) terminal = terminal || last == mark;
    if (!terminal) {
        const bool cjk = language && (language->rfind("zh", 0) == 0 || language->rfind("ja", 0) == 0);
        result.append(cjk ? static_cast<UChar32>(0x3002) : static_cast<UChar32>('.'));
    }
    std::string out;
    result.toUTF8String(out);
    return out;
}

bool Manager::appendTerminalPunctuation() const {
    Lock l(impl_->gate);
    return impl_->appendTerminalPunctuation;
}

void Manager::setAppendTerminalPunctuation(bool on) {
    Lock l(impl_->gate);
    impl_->appendTerminalPunctuation = on;
}

std::uint64_t Manager::prepNanos() const { Lock l(impl_->gate); return impl_->prepNanos; }
std::uint64_t Manager::encNanos() const { Lock l(impl_->gate); return impl_->encNanos; }
std::uint64_t Manager::decNanos() const { Lock l(impl_->gate); return impl_->decNanos; }
std::int64_t Manager::chunkCount() const { Lock l(impl_->gate); return impl_->chunkCount; }
std::int64_t Manager::vadSkipCount() const { Lock l(impl_->gate); return impl_->vadSkipCount; }
std::int64_t Manager::specWindowsTotal() const { Lock l(impl_->gate); return impl_->specWindowsTotal; }
std::int64_t Manager::specWindowsAllBlank() const { Lock l(impl_->gate); return impl_->specWindowsAllBlank; }
std::int64_t Manager::specWindowsHitNonBlank() const { Lock l(impl_->gate); return impl_->specWindowsHitNonBlank; }
std::int64_t Manager::detectedBlankSpanCount() const { Lock l(impl_->gate); return impl_->detectedBlankSpanCount; }
std::int64_t Manager::blankRescueCount() const { Lock l(impl_->gate); return impl_->blankRescueCount; }
std::map<std::string, std::int64_t> Manager::predictionCounts() const { Lock l(impl_->gate); return impl_->predictionCounts; }

NemotronMultilingualStreamingConfig Manager::config() const { Lock l(impl_->gate); return impl_->config; }
platform::ml::ModelConfiguration Manager::mlConfiguration() const { Lock l(impl_->gate); return impl_->mlConfiguration; }
std::optional<std::filesystem::path> Manager::modelDirectory() const { Lock l(impl_->gate); return impl_->modelDirectory; }
std::int64_t Manager::jointNoEncProjBatchedK() const { Lock l(impl_->gate); return impl_->jointNoEncProjBatchedK; }

Manager::Models Manager::models() const {
    Lock l(impl_->gate);
    const auto& m = *impl_;
    return {m.encoder, m.decoder, m.joint, m.decoderJoint, m.decoderJointArgmax, m.decoderJointNoEncProj,
            m.jointNoEncProjBatched};
}

std::shared_ptr<const NemotronMultilingualTokenizer> Manager::tokenizer() const {
    Lock l(impl_->gate);
    return impl_->tokenizer;
}

Manager::StreamView Manager::stream() const {
    Lock l(impl_->gate);
    const auto& m = *impl_;
    StreamView v;
    v.cacheChannel = m.stream.cacheChannel;
    v.cacheTime = m.stream.cacheTime;
    v.cacheLen = m.stream.cacheLen;
    v.melCache = m.stream.melCache;
    v.hState = m.stream.hState;
    v.cState = m.stream.cState;
    v.prefetchedEncoded = m.stream.prefetchedEncoded;
    v.encoderState = m.stream.encoderState;
    v.lastToken = m.stream.lastToken;
    v.accumulatedTokenIds = m.stream.accumulatedTokenIds;
    v.absoluteFrameBase = m.stream.absoluteFrameBase;
    v.processedChunks = m.stream.processedChunks;
    {
        std::lock_guard lock(m.stateMutex);
        v.bufferedSamples = m.audioBuffer.size();
        v.audioBufferOffset = m.audioBufferOffset;
    }
    v.rescueFrameCursor = m.rescueFrameCursor;
    v.rescueSpanOpen = m.rescueSpanOpen;
    return v;
}

Manager::Buffers Manager::buffers() const {
    Lock l(impl_->gate);
    const auto& m = *impl_;
    Buffers b{m.encoderStepBuf, m.encoderProjStepBuf, m.tokenInputBuf, m.tokenLenBuf, {}};
    b.hasPredictionOptions = {{"encoder", m.encoderPredictionOptions.has_value()},
                              {"decoder", m.decoderPredictionOptions.has_value()},
                              {"joint", m.jointPredictionOptions.has_value()},
                              {"decoderJoint", m.decoderJointPredictionOptions.has_value()},
                              {"decoderJointArgmax", m.decoderJointArgmaxPredictionOptions.has_value()},
                              {"decoderJointNoEncProj", m.decoderJointNoEncProjPredictionOptions.has_value()},
                              {"jointNoEncProjBatched", m.jointNoEncProjBatchedPredictionOptions.has_value()}};
    return b;
}

}  // namespace ostrel
