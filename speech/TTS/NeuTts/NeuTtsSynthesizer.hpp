#pragma once

#include "platform/Error.hpp"
#include "speech/TTS/NeuTts/NeuTtsConstants.hpp"
#include "speech/TTS/NeuTts/NeuTtsModels.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::ml {
class MultiArray;
class State;
}  // namespace platform::ml

namespace ostrel {

// The published SplitMix64 generator.
struct SplitMix64 {
    std::uint64_t state = 0;
    std::uint64_t next() noexcept {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// One NeuTTS synthesis: prompt, prefill, seeded top-k decoding on the stateful decode model,
// then the codec. Holds no state between calls.
class NeuTtsSynthesizer {
public:
    enum class ErrorCase { missingOutput, noSpeechGenerated, invalidTopK, noCandidate };
    class SynthesisError : public platform::CaseError<ErrorCase> {
    public:
        static SynthesisError missingOutput(const std::string& name) {
            return SynthesisError(ErrorCase::missingOutput, "Model output '" + name + "' missing or has unexpected type");
        }
        static SynthesisError noSpeechGenerated() {
            return SynthesisError(ErrorCase::noSpeechGenerated, "The language model produced no speech tokens");
        }
        static SynthesisError invalidTopK(int k) {
            return SynthesisError(ErrorCase::invalidTopK, "Top-k must be at least 1 (got " + std::to_string(k) + ")");
        }
        static SynthesisError noCandidate() {
            return SynthesisError(ErrorCase::noCandidate, "No token could be sampled from the language model's logits");
        }

    private:
        using CaseError::CaseError;
    };

    struct Result {
        std::vector<float> samples;
        int codeCount = 0;
        double prefillSeconds = 0;
        double decodeSeconds = 0;
        int generatedTokenCount = 0;
        double codecSeconds = 0;
    };

    explicit NeuTtsSynthesizer(NeuTtsModels models) : models_(std::move(models)) {}

    Result synthesize(const std::string& text, const std::string& speaker, const std::string& emotion,
                      float temperature, int topK, std::uint64_t seed) const;

    // Seeded top-k sampling; slots keep replacement order. k is clamped to the candidates
    // there are; returns -1 only when no logit can be chosen (none, or all NaN).
    static int sampleTopK(const std::vector<float>& logits, int k, float temperature, std::optional<int> excluding,
                          SplitMix64& rng);
    // Copies layer after layer of the prefill cache into the decode state's half-precision
    // tensors "kv_k_<i>" / "kv_v_<i>". One layer holds NeuTtsConstants::layerCacheElements values,
    // or fewer when the decode model's state tensors are smaller; every size is checked first.
    static void seedState(platform::ml::State& state, const platform::ml::MultiArray& kvK,
                          const platform::ml::MultiArray& kvV);
    // A model output as single-precision values (half or single precision only).
    static std::vector<float> floatBuffer(const platform::ml::MultiArray& array);

private:
    std::vector<float> decodeCodes(const std::vector<int>& codes) const;

    NeuTtsModels models_;
};

}  // namespace ostrel
