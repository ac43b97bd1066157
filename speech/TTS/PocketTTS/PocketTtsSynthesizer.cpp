#include "speech/TTS/PocketTTS/PocketTtsSynthesizer.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "platform/ml/Model.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/TTS/PocketTTS/PocketTtsFrameRule.hpp"
#include "speech/TTS/PocketTTS/PocketTtsMimi.hpp"
#include "speech/TTS/PocketTTS/PocketTtsModelStore.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSession.hpp"
#include "speech/TTS/PocketTTS/PocketTtsTextPreparation.hpp"
#include "speech/TTS/Shared/AudioPostProcessor.hpp"

namespace ostrel::PocketTtsSynthesizer {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {
const AppLogger& logger() {
    static const AppLogger l("PocketTtsSynthesizer");
    return l;
}

thread_local PocketTtsModelStore* boundStore = nullptr;

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::string twoDecimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}
}  // namespace

SeededRNG::SeededRNG(std::uint64_t seed) {
    for (std::uint64_t k = 0; k < 4; ++k) {
        std::uint64_t z = seed + (k + 1) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        state[k] = z ^ (z >> 31);
    }
}

std::uint64_t SeededRNG::next() {
    auto& s = state;
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

std::uint32_t boundedDraw(SeededRNG& rng) {
    constexpr std::uint64_t bound = 16777217ull;
    std::uint64_t x = rng.next() & 0xFFFFFFFFull;
    std::uint64_t m = x * bound;
    if ((m & 0xFFFFFFFFull) < bound) {
        constexpr std::uint64_t threshold = (0x100000000ull) % bound;  // 16,776,961
        while ((m & 0xFFFFFFFFull) < threshold) {
            x = rng.next() & 0xFFFFFFFFull;
            m = x * bound;
        }
    }
    return static_cast<std::uint32_t>(m >> 32);
}

std::vector<float> gaussianNoise(SeededRNG& rng, float temperature) {
    const float scale = std::sqrt(temperature);
    const float tiny = std::bit_cast<float>(0x00000001u);
    const float twoPi = std::bit_cast<float>(0x40C90FDAu);
    std::vector<float> noise(32);
    for (auto& n : noise) {
        const std::uint32_t r1 = boundedDraw(rng);
        const std::uint32_t r2 = boundedDraw(rng);
        const float u1 = static_cast<float>(r1) / 16777216.0f + tiny;
        const float u2 = static_cast<float>(r2) / 16777216.0f;
        n = scale * (std::sqrt(std::log(u1) * -2.0f) * std::cos(u2 * twoPi));
    }
    return noise;
}

std::uint64_t randomSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) | device();
}

Tensor createNaNSequence() {
    auto a = MultiArray::make({1, 1, 32}, MultiArrayDataType::float32);
    const float nan = std::bit_cast<float>(0x7FC00000u);
    for (int i = 0; i < 32; ++i) a->dataAs<float>()[i] = nan;
    return a;
}

namespace {
Tensor first32(std::vector<std::int64_t> shape, const std::vector<float>& values) {
    if (values.size() < 32) throw PocketTTSError::processingFailed("a latent needs 32 values");
    return MultiArray::fromFloats(std::move(shape), std::span<const float>(values.data(), 32));
}
}  // namespace

Tensor createSequenceFromLatent(const std::vector<float>& latent) { return first32({1, 1, 32}, latent); }
Tensor createBosEmbedding(const std::vector<float>& bos) { return first32({32}, bos); }

Tensor reshapeToFlat(const MultiArray& array, int dim) {
    if (array.count() < dim)
        throw PocketTTSError::processingFailed("flowlm_step transformer output holds fewer than " + std::to_string(dim) +
                                               " values");
    auto flat = MultiArray::make({1, dim}, MultiArrayDataType::float32);
    if (array.dataType() == MultiArrayDataType::float32 && array.isContiguous()) {
        std::memcpy(flat->data(), array.data(), static_cast<std::size_t>(dim) * sizeof(float));
    } else {
        for (int i = 0; i < dim; ++i) flat->dataAs<float>()[i] = static_cast<float>(array[i]);
    }
    return flat;
}

std::vector<float> flowDecode(const Tensor& transformerOut, float temperature, const platform::ml::Model& model,
                              SeededRNG& rng) {
    const auto noise = gaussianNoise(rng, temperature);
    std::map<std::string, platform::ml::FeatureValue> features;
    features["transformer_out"] = reshapeToFlat(*transformerOut, 1024);
    features["latent_init"] = MultiArray::fromFloats({1, 32}, noise);
    matchDeclaredInputTypes(features, model);
    const auto result = model.prediction(platform::ml::DictionaryFeatureProvider(std::move(features)));
    const auto names = result.featureNames();
    const std::string name = names.count("latent_final") ? "latent_final" : (names.empty() ? "" : *names.begin());
    auto latent = result.multiArray(name);
    if (!latent || latent->count() < 32)
        throw PocketTTSError::processingFailed("Missing fused flow decoder latent_final output");
    std::vector<float> out(32);
    for (int i = 0; i < 32; ++i) out[static_cast<std::size_t>(i)] = static_cast<float>((*latent)[i]);
    return out;
}

PocketTtsModelStore* currentModelStore() { return boundStore; }

void withModelStore(PocketTtsModelStore& store, const std::function<void()>& operation) {
    PocketTtsModelStore* previous = boundStore;
    boundStore = &store;
    try {
        operation();
    } catch (...) {
        boundStore = previous;
        throw;
    }
    boundStore = previous;
}

namespace {

PocketTtsModelStore& requireStore() {
    if (!boundStore) throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    return *boundStore;
}

// The frame loop of one streaming call: owned by its generation thread.
struct StreamingGenerator {
    std::shared_ptr<const PocketTtsConstantsBundle> constants;
    PocketTtsVoiceData voiceData;
    std::vector<TextChunk> chunks;
    std::shared_ptr<platform::ml::Model> condModel, condPrefillModel, stepModel, flowModel, mimiModel;
    bool useCondPrefill = false;
    PocketTtsLayerKeys condLayerKeys;
    std::optional<PocketTtsLayerKeys> condPrefillLayerKeys;
    PocketTtsLayerKeys flowlmLayerKeys;
    PocketTtsMimiKeys mimiKeys;
    MimiState mimiState;
    Tensor bosEmb;
    SeededRNG rng{0};
    int chunkCount = 0;
    float temperature = PocketTtsConstants::temperature;
    PocketTtsLanguage language = PocketTtsLanguage::english;

    void generate(FrameChannel& out, std::stop_token stop) {
        try {
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                const auto& chunk = chunks[i];
                const auto normal = normalizeText(chunk.text, chunk.isMidSentence, language);
                logger().info("Stream chunk " + std::to_string(i + 1) + "/" + std::to_string(chunkCount) + ": '" +
                              normal.text + "'");
                const auto embeddings = embedTokens(constants->tokenizer.encode(normal.text), *constants);
                auto kv = prefillKVCache(voiceData, embeddings, constants->bosBeforeVoice, *condModel, condLayerKeys,
                                         *condPrefillModel, condPrefillLayerKeys, useCondPrefill);
                FrameRule rule(chunk.text, normal.framesAfterEos);
                Tensor sequence = flowlmLayerKeys.vCacheKeys ? createSequenceFromLatent(constants->bosEmbedding)
                                                             : createNaNSequence();
                for (int step = 0;; ++step) {
                    if (stop.stop_requested()) {
                        out.finish();
                        return;
                    }
                    if (!hasFreeCacheRow(kv)) {
                        logger().warning("Stream chunk " + std::to_string(i + 1) + ": KV cache full at step " +
                                         std::to_string(step) + "; the chunk ends here");
                        break;
                    }
                    const auto r = runFlowLMStep(sequence, bosEmb, kv, *stepModel, flowlmLayerKeys);
                    if (rule.detectsEndOfSpeech(step, r.eosLogit))
                        logger().info("Stream chunk " + std::to_string(i + 1) + " EOS at step " + std::to_string(step));
                    if (rule.endsBefore(step)) break;
                    auto latent = flowDecode(r.transformerOut, temperature, *flowModel, rng);
                    auto samples = runMimiDecoder(latent, mimiState, *mimiModel, mimiKeys);
                    out.yield({std::move(samples), step, static_cast<int>(i), chunkCount, std::nullopt});
                    sequence = createSequenceFromLatent(latent);
                    if (rule.isLast(step)) break;
                }
                if (stop.stop_requested()) {
                    out.finish();
                    return;
                }
            }
            out.finish();
        } catch (...) {
            out.fail(std::current_exception());
        }
    }
};

}  // namespace

FrameStream synthesizeStreaming(const std::string& text, const PocketTtsVoiceData& voice, float temperature,
                                std::optional<std::uint64_t> seed, int maxTokensPerChunk, PocketTtsLanguage language) {
    auto& store = requireStore();
    logger().info("PocketTTS streaming synthesis with custom voice: '" + text + "'");
    if (store.placement() == PocketTtsModelPlacement::aneState) {
        auto session = makeStateSession(voice, temperature, seed, language, maxTokensPerChunk);
        session->enqueue(text);
        session->finish();
        return FrameStream(session->frameChannel(), {}, session);
    }
    auto gen = std::make_shared<StreamingGenerator>();
    gen->constants = store.constantsShared();
    gen->chunks = chunkTextWithMetadata(text, gen->constants->tokenizer, maxTokensPerChunk, language);
    gen->condModel = store.condStep();
    gen->stepModel = store.flowlmStep();
    gen->flowModel = store.flowDecoder();
    gen->mimiModel = store.mimiDecoder();
    gen->condLayerKeys = store.condStepLayerKeys();
    gen->condPrefillLayerKeys = store.condPrefillStepLayerKeys();
    gen->useCondPrefill = store.hasCondPrefill() && gen->condPrefillLayerKeys.has_value();
    gen->condPrefillModel = gen->useCondPrefill ? store.condPrefill() : gen->condModel;
    gen->flowlmLayerKeys = store.flowLMStepLayerKeys();
    gen->mimiKeys = store.mimiDecoderKeys();
    const auto root = store.repoDir();
    gen->mimiState = loadMimiInitialState(root, gen->mimiKeys);
    gen->bosEmb = createBosEmbedding(gen->constants->bosEmbedding);
    gen->rng = SeededRNG(seed.value_or(randomSeed()));
    gen->voiceData = voice;
    gen->chunkCount = static_cast<int>(gen->chunks.size());
    gen->temperature = temperature;
    gen->language = language;
    auto channel = std::make_shared<FrameChannel>();
    std::jthread worker([gen, channel](std::stop_token stop) { gen->generate(*channel, stop); });
    // A consumer that goes away (stops waiting, or drops the stream) stops the generation.
    channel->setOnTermination([stop = worker.get_stop_source()]() mutable { stop.request_stop(); });
    return FrameStream(channel, std::move(worker));
}

FrameStream synthesizeStreaming(const std::string& text, const std::string& voice, float temperature,
                                std::optional<std::uint64_t> seed, int maxTokensPerChunk, PocketTtsLanguage language) {
    auto& store = requireStore();
    return synthesizeStreaming(text, store.voiceData(voice), temperature, seed, maxTokensPerChunk, language);
}

SynthesisResult synthesize(const std::string& text, const PocketTtsVoiceData& voice, float temperature,
                           std::optional<std::uint64_t> seed, bool deEss, int maxTokensPerChunk, PocketTtsLanguage language) {
    logger().info("PocketTTS synthesizing with custom voice: '" + text + "'");
    const auto start = std::chrono::steady_clock::now();
    SynthesisResult result;
    {
        auto stream = synthesizeStreaming(text, voice, temperature, seed, maxTokensPerChunk, language);
        while (auto frame = stream.next()) {
            result.samples.insert(result.samples.end(), frame->samples.begin(), frame->samples.end());
            ++result.frameCount;
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logger().info("Generated " + std::to_string(result.frameCount) + " frames in " + twoDecimals(elapsed) + "s");
    if (deEss) {
        AudioPostProcessor::removeRumble(result.samples, 24000, 80);
        AudioPostProcessor::deEss(result.samples, 24000, 6000, -3);
    }
    result.audio = AudioWAV::data(result.samples, 24000, true);
    logger().info("Audio duration: " + twoDecimals(static_cast<double>(result.samples.size()) / 24000.0) + "s");
    return result;
}

SynthesisResult synthesize(const std::string& text, const std::string& voice, float temperature,
                           std::optional<std::uint64_t> seed, bool deEss, int maxTokensPerChunk, PocketTtsLanguage language) {
    auto& store = requireStore();
    return synthesize(text, store.voiceData(voice), temperature, seed, deEss, maxTokensPerChunk, language);
}

}  // namespace ostrel::PocketTtsSynthesizer
