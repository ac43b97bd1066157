#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"
#include "speech/TTS/PocketTTS/PocketTtsFrameStream.hpp"
#include "speech/TTS/PocketTTS/PocketTtsKVCache.hpp"
#include "speech/TTS/PocketTTS/PocketTtsVoiceData.hpp"

namespace ostrel {
class PocketTtsModelStore;
}

namespace ostrel::PocketTtsSynthesizer {

// xoshiro256** seeded through SplitMix64: the noise of the flow decode.
struct SeededRNG {
    std::uint64_t state[4];
    explicit SeededRNG(std::uint64_t seed);
    std::uint64_t next();
};

struct SynthesisResult {
    std::vector<std::uint8_t> audio;  // WAV file image
    std::vector<float> samples;
    int frameCount = 0;
    std::optional<int> eosStep;
};

// 32 Gaussian noise values of standard deviation sqrt(temperature); advances the generator.
std::vector<float> gaussianNoise(SeededRNG& rng, float temperature);
// A draw in [0, 2^24] (nearly divisionless).
std::uint32_t boundedDraw(SeededRNG& rng);
std::uint64_t randomSeed();

Tensor createNaNSequence();
Tensor createSequenceFromLatent(const std::vector<float>& latent);
Tensor createBosEmbedding(const std::vector<float>& bos);
Tensor reshapeToFlat(const platform::ml::MultiArray& array, int dim);
std::vector<float> flowDecode(const Tensor& transformerOut, float temperature, const platform::ml::Model& model,
                              SeededRNG& rng);

// The model store that the operations below use, bound for the length of `operation`.
PocketTtsModelStore* currentModelStore();
void withModelStore(PocketTtsModelStore& store, const std::function<void()>& operation);
template <class T>
T withModelStore(PocketTtsModelStore& store, const std::function<T()>& operation) {
    std::optional<T> result;
    withModelStore(store, std::function<void()>([&] { result.emplace(operation()); }));
    return std::move(*result);
}

FrameStream synthesizeStreaming(const std::string& text, const PocketTtsVoiceData& voice, float temperature,
                                std::optional<std::uint64_t> seed, int maxTokensPerChunk, PocketTtsLanguage language);
FrameStream synthesizeStreaming(const std::string& text, const std::string& voice, float temperature,
                                std::optional<std::uint64_t> seed, int maxTokensPerChunk, PocketTtsLanguage language);
SynthesisResult synthesize(const std::string& text, const PocketTtsVoiceData& voice, float temperature,
                           std::optional<std::uint64_t> seed, bool deEss, int maxTokensPerChunk, PocketTtsLanguage language);
SynthesisResult synthesize(const std::string& text, const std::string& voice, float temperature,
                           std::optional<std::uint64_t> seed, bool deEss, int maxTokensPerChunk, PocketTtsLanguage language);

}  // namespace ostrel::PocketTtsSynthesizer
