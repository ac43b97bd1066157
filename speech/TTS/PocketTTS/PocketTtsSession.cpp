#include "speech/TTS/PocketTTS/PocketTtsSession.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/ml/Model.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/PocketTTS/PocketTtsFrameRule.hpp"
#include "speech/TTS/PocketTTS/PocketTtsModelStore.hpp"
#include "speech/TTS/PocketTTS/PocketTtsTextPreparation.hpp"

namespace ostrel {

using namespace PocketTtsSynthesizer;

namespace {
const AppLogger& logger() {
    static const AppLogger l("PocketTtsSession");
    return l;
}
const AppLogger& synthLogger() {
    static const AppLogger l("PocketTtsSynthesizer");
    return l;
}

// White space and line breaks in the Unicode sense (no-break and ideographic spaces too).
std::string trimmedPiece(const std::string& s) {
    const auto* text = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(text, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(text, 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}
}  // namespace

PocketTtsSession::PocketTtsSession(IoParts io, Common common)
    : frameContinuation_(frames_.channel()), io_(std::move(io)), common_(std::move(common)), rng_(common_.seed) {}

PocketTtsSession::PocketTtsSession(PocketTtsStateModels stateModels, PocketTtsVoiceData voiceData, Common common)
    : frameContinuation_(frames_.channel()),
      common_(std::move(common)),
      rng_(common_.seed),
      stateModels_(std::move(stateModels)),
      stateVoiceData_(std::move(voiceData)) {}

PocketTtsSession::~PocketTtsSession() {
    cancel();
    frameContinuation_->finish();
}

void PocketTtsSession::softCancel() {
    stop_.request_stop();
    textChannel_.close();
}

void PocketTtsSession::cancel() {
    softCancel();
    std::lock_guard lock(cancelMutex_);
    if (generationTask_.joinable() && generationTask_.get_id() != std::this_thread::get_id()) generationTask_.join();
}

void PocketTtsSession::start() {
    std::lock_guard lock(cancelMutex_);
    if (generationTask_.joinable()) return;
    // When the consumer drops the stream, generation stops.
    frameContinuation_->setOnTermination([this] { softCancel(); });
    generationTask_ = std::jthread([this] { generateLoop(); });
}

void PocketTtsSession::generateLoop() {
    int utterance = 0;
    const auto token = stop_.get_token();
    for (;;) {
        std::optional<std::string> text;
        try {
            text = textChannel_.receive(token);
        } catch (const platform::Cancelled&) {
            frameContinuation_->finish();
            return;
        }
        if (!text) {
            frameContinuation_->finish();
            return;
        }
        if (token.stop_requested()) {
            frameContinuation_->finish();
            return;
        }
        const std::string piece = trimmedPiece(*text);
        if (piece.empty()) continue;
        const auto chunks = chunkTextWithMetadata(piece, common_.constants->tokenizer, common_.maxTokensPerChunk,
                                                  common_.language);
        logger().info("Session enqueued '" + piece + "', " + std::to_string(chunks.size()) + " chunk(s)");
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (token.stop_requested()) break;
            try {
                generateChunk(chunks[i].text, chunks[i].isMidSentence, static_cast<int>(i),
                              static_cast<int>(chunks.size()), utterance);
            } catch (...) {
                frameContinuation_->fail(std::current_exception());
                return;
            }
        }
        ++utterance;
    }
}

void PocketTtsSession::generateChunk(const std::string& text, bool isMidSentence, int chunkIndex, int chunkCount,
                                     int utteranceIndex) {
    if (stateModels_) {
        generateChunkStateful(text, isMidSentence, chunkIndex, chunkCount, utteranceIndex);
        return;
    }
    if (!io_ || !io_->condModel || !io_->stepModel || !io_->flowModel)
        throw PocketTTSError::processingFailed("PocketTTS session misconfigured: IO models missing");
    generateChunkIo(text, isMidSentence, chunkIndex, chunkCount, utteranceIndex);
}

void PocketTtsSession::generateChunkIo(const std::string& text, bool isMidSentence, int chunkIndex, int chunkCount,
                                       int utteranceIndex) {
    auto& io = *io_;
    const auto& constants = *common_.constants;
    const auto normal = normalizeText(text, isMidSentence, common_.language);
    logger().info("Session chunk " + std::to_string(chunkIndex) + ": '" + normal.text + "'");
    const auto embeddings = embedTokens(constants.tokenizer.encode(normal.text), constants);
    auto kv = cloneKVCacheState(io.voiceKVSnapshot);
    if (io.useCondPrefill && io.condPrefillLayerKeys && !embeddings.empty()) {
        std::vector<float> flat;
        flat.reserve(embeddings.size() * 1024);
        for (const auto& row : embeddings) flat.insert(flat.end(), row.begin(), row.end());
        runCondPrefill(flat, static_cast<int>(embeddings.size()), kv, *io.condPrefillModel, *io.condPrefillLayerKeys);
    } else {
        for (const auto& row : embeddings) runCondStep(row, 0, kv, *io.condModel, io.condLayerKeys);
    }
    FrameRule rule(text, normal.framesAfterEos);
    Tensor sequence = io.flowlmLayerKeys.vCacheKeys ? createSequenceFromLatent(constants.bosEmbedding) : createNaNSequence();
    const auto token = stop_.get_token();
    for (int step = 0;; ++step) {
        if (token.stop_requested()) return;
        if (!hasFreeCacheRow(kv)) {
            logger().warning("Session chunk " + std::to_string(chunkIndex) + ": KV cache full at step " +
                             std::to_string(step) + "; the chunk ends here");
            return;
        }
        const auto r = runFlowLMStep(sequence, common_.bosEmb, kv, *io.stepModel, io.flowlmLayerKeys);
        if (rule.detectsEndOfSpeech(step, r.eosLogit))
            logger().info("Session chunk " + std::to_string(chunkIndex) + " EOS at step " + std::to_string(step));
        if (rule.endsBefore(step)) return;
        auto latent = flowDecode(r.transformerOut, common_.temperature, *io.flowModel, rng_);
        auto samples = runMimiDecoder(latent, common_.mimiState, *common_.mimiModel, common_.mimiKeys);
        frameContinuation_->yield({std::move(samples), step, chunkIndex, chunkCount, utteranceIndex});
        sequence = createSequenceFromLatent(latent);
        if (rule.isLast(step)) return;
    }
}

PocketTtsStateEngine& PocketTtsSession::stateEngine() {
    if (stateEngineRef_) return *stateEngineRef_;
    if (!stateModels_) throw PocketTTSError::processingFailed("PocketTTS state session missing multifunction models");
    stateEngineRef_ = std::make_unique<PocketTtsStateEngine>(
        *stateModels_, pocket_tts_language::transformerLayers(common_.language));
    return *stateEngineRef_;
}

const PocketTtsStateEngine::Fp16Snapshot& PocketTtsSession::stateVoiceFp16Snapshot(PocketTtsStateEngine& engine) {
    if (stateVoiceSnapshotRef_) return *stateVoiceSnapshotRef_;
    if (!stateVoiceData_) throw PocketTTSError::processingFailed("PocketTTS state session missing voice data");
    const auto& voice = *stateVoiceData_;
    PocketTtsStateEngine::Fp16Snapshot snapshot;
    if (voice.cacheSnapshot) {
        snapshot = PocketTtsStateEngine::fp16Snapshot(*voice.cacheSnapshot,
                                                      pocket_tts_language::transformerLayers(common_.language));
    } else if (voice.promptLength < 1) {
        engine.resetToZero();
        snapshot = engine.captureSnapshot();
    } else {
        const auto& bos = common_.constants->bosBeforeVoice;
        if (!bos)
            throw PocketTTSError::processingFailed(
                "PocketTTS cloned-voice prefill requires bos_before_voice constant. Re-download the language pack");
        const auto promptValues = static_cast<std::size_t>(voice.promptLength) * 1024;
        if (voice.audioPrompt.size() < promptValues)
            throw PocketTTSError::processingFailed("voice prompt holds " + std::to_string(voice.audioPrompt.size()) +
                                                   " floats, expected " + std::to_string(promptValues));
        std::vector<float> list(*bos);
        list.insert(list.end(), voice.audioPrompt.begin(), voice.audioPrompt.begin() + static_cast<std::ptrdiff_t>(promptValues));
        engine.resetToZero();
        engine.prefill(list, voice.promptLength + 1);
        snapshot = engine.captureSnapshot();
    }
    stateVoiceSnapshotRef_ = std::move(snapshot);
    logger().info("Session state voice snapshot ready at position " +
                  std::to_string(static_cast<long long>(stateVoiceSnapshotRef_->position)));
    return *stateVoiceSnapshotRef_;
}

void PocketTtsSession::generateChunkStateful(const std::string& text, bool isMidSentence, int chunkIndex, int chunkCount,
                                             int utteranceIndex) {
    auto& engine = stateEngine();
    const auto& snapshot = stateVoiceFp16Snapshot(engine);
    const auto& constants = *common_.constants;
    const auto normal = normalizeText(text, isMidSentence, common_.language);
    logger().info("Session chunk " + std::to_string(chunkIndex) + " (state): '" + normal.text + "'");
    const auto embeddings = embedTokens(constants.tokenizer.encode(normal.text), constants);
    std::vector<float> flat;
    flat.reserve(embeddings.size() * 1024);
    for (const auto& row : embeddings) flat.insert(flat.end(), row.begin(), row.end());
    engine.reset(snapshot);
    engine.prefill(flat, static_cast<int>(embeddings.size()));
    logger().info("State KV prefilled to position " + std::to_string(static_cast<long long>(engine.position())));
    FrameRule rule(text, normal.framesAfterEos);
    std::vector<float> sequence = constants.bosEmbedding;
    const auto token = stop_.get_token();
    for (int step = 0;; ++step) {
        if (token.stop_requested()) return;
        if (engine.position() + 1 > PocketTtsConstants::kvCacheMaxLen) {
            logger().warning("Session chunk " + std::to_string(chunkIndex) + " (state): KV cache full at step " +
                             std::to_string(step) + "; the chunk ends here");
            return;
        }
        const auto noise = gaussianNoise(rng_, common_.temperature);
        auto frame = engine.generateFrame(sequence, noise);
        if (rule.detectsEndOfSpeech(step, frame.eosLogit))
            logger().info("Session chunk " + std::to_string(chunkIndex) + " (state) EOS at step " + std::to_string(step));
        if (rule.endsBefore(step)) return;
        auto samples = runMimiDecoder(frame.latent, common_.mimiState, *common_.mimiModel, common_.mimiKeys);
        frameContinuation_->yield({std::move(samples), step, chunkIndex, chunkCount, utteranceIndex});
        if (rule.isLast(step)) return;
        sequence = std::move(frame.latent);
    }
}

namespace PocketTtsSynthesizer {

namespace {
PocketTtsModelStore& requireStore() {
    auto* store = currentModelStore();
    if (!store) throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    return *store;
}
}  // namespace

std::shared_ptr<PocketTtsSession> makeSession(const PocketTtsVoiceData& voice, float temperature,
                                              std::optional<std::uint64_t> seed, PocketTtsLanguage language) {
    auto& store = requireStore();
    if (store.placement() == PocketTtsModelPlacement::aneState)
        return makeStateSession(voice, temperature, seed, language, PocketTtsConstants::maxTokensPerChunk);
    PocketTtsSession::Common common;
    common.constants = store.constantsShared();
    PocketTtsSession::IoParts io;
    io.condModel = store.condStep();
    io.stepModel = store.flowlmStep();
    io.flowModel = store.flowDecoder();
    common.mimiModel = store.mimiDecoder();
    io.condLayerKeys = store.condStepLayerKeys();
    io.condPrefillLayerKeys = store.condPrefillStepLayerKeys();
    io.useCondPrefill = store.hasCondPrefill() && io.condPrefillLayerKeys.has_value();
    io.condPrefillModel = io.useCondPrefill ? store.condPrefill() : io.condModel;
    io.flowlmLayerKeys = store.flowLMStepLayerKeys();
    common.mimiKeys = store.mimiDecoderKeys();
    const auto root = store.repoDir();
    common.mimiState = loadMimiInitialState(root, common.mimiKeys);
    common.bosEmb = createBosEmbedding(common.constants->bosEmbedding);
    common.seed = seed.value_or(randomSeed());
    common.temperature = temperature;
    common.language = language;
    common.maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk;
    // The voice prefix: built once, copied at the start of every chunk.
    io.voiceKVSnapshot = prefillKVCache(voice, {}, common.constants->bosBeforeVoice, *io.condModel, io.condLayerKeys,
                                        *io.condPrefillModel, io.condPrefillLayerKeys, io.useCondPrefill);
    const double position = io.voiceKVSnapshot.positions.empty() ? 0 : (*io.voiceKVSnapshot.positions[0])[0];
    synthLogger().info("Session voice prefill at position " + std::to_string(static_cast<long long>(position)));
    auto session = std::make_shared<PocketTtsSession>(std::move(io), std::move(common));
    session->start();
    return session;
}

std::shared_ptr<PocketTtsSession> makeStateSession(const PocketTtsVoiceData& voice, float temperature,
                                                   std::optional<std::uint64_t> seed, PocketTtsLanguage language,
                                                   int maxTokensPerChunk) {
    auto& store = requireStore();
    PocketTtsSession::Common common;
    common.constants = store.constantsShared();
    auto models = store.stateModels();
    common.mimiModel = store.mimiDecoder();
    common.mimiKeys = store.mimiDecoderKeys();
    const auto root = store.repoDir();
    common.mimiState = loadMimiInitialState(root, common.mimiKeys);
    common.bosEmb = createBosEmbedding(common.constants->bosEmbedding);
    common.seed = seed.value_or(randomSeed());
    common.temperature = temperature;
    common.language = language;
    common.maxTokensPerChunk = maxTokensPerChunk;
    auto session = std::make_shared<PocketTtsSession>(std::move(models), voice, std::move(common));
    session->start();
    return session;
}

}  // namespace PocketTtsSynthesizer

}  // namespace ostrel
