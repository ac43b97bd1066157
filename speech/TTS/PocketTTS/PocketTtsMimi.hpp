#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Error.hpp"
#include "speech/TTS/PocketTTS/PocketTtsKVCache.hpp"

namespace ostrel {

// The Mimi decoder's audio output and, for each state input, the output carrying its next value.
struct PocketTtsMimiKeys {
    struct Pair {
        std::string input;
        std::string output;
        bool operator==(const Pair&) const = default;
    };
    std::string audioOutput;
    std::vector<Pair> stateMapping;
    std::map<std::string, std::vector<std::int64_t>> stateShapes;

    static const std::vector<std::string>& canonicalStateOrder();

    enum class DiscoveryErrorCase { unmatchedStateInput, missingAudioOutput };
    class DiscoveryError : public platform::CaseError<DiscoveryErrorCase> {
    public:
        using CaseError::CaseError;
    };

    static PocketTtsMimiKeys discover(const platform::ml::Model& model);
};

namespace PocketTtsSynthesizer {

struct MimiState {
    std::map<std::string, Tensor> tensors;
};

// Each state input from constants_bin/mimi_init_state/<name>.bin when it has the right size, else zeros.
MimiState loadMimiInitialState(const std::filesystem::path& languageRoot, const PocketTtsMimiKeys& keys);
// Decodes one 32-value latent to 1920 samples, replacing the state with the model's outputs.
std::vector<float> runMimiDecoder(const std::vector<float>& latent, MimiState& state, const platform::ml::Model& model,
                                  const PocketTtsMimiKeys& keys);
std::vector<float> readFloatArray(const platform::ml::MultiArray& array, std::int64_t count);

}  // namespace PocketTtsSynthesizer

}  // namespace ostrel
