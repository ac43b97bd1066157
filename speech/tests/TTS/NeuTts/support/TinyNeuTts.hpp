#pragma once

// Tiny NeuTTS model sets for tests. The scripted models make every step visible in the audio:
// the prefill model's best token is the speech code (prompt length + 1000), the decode model's
// best token at position p is the speech code p, and the codec returns its codes as samples.
// Each model checks what it reads: the prefill the prompt's first id; the decode step the token
// picked before it, the position, and the caches the prefill seeded (kv_k counts up, kv_v down, one
// step at a time, layer by layer). A wrong input moves the best token off its code.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TTS/Shared/support/AudioLies.hpp"

namespace ostrel::testing {
class FakeHub;
}

namespace ostrel::testing::neutts {

using ostrel::testing::AudioLie;

inline constexpr int speechBase = 100;    // id of "<|speech_0|>"
inline constexpr int endId = 4;           // "<|SPEECH_GENERATION_END|>"
inline constexpr int vocabSize = 3200;    // logits per step: speech codes 0 to 3099
inline constexpr std::int64_t layerElements = 4;  // per-layer cache size of the tiny decode model

struct Options {
    // From this position on the decode model's best token is the end token.
    int endFromPosition = 1 << 30;
    // Both language models prefer this text token to any speech code.
    int textTokenInsteadOfSpeech = -1;
    bool logitsAsInt32 = false;
    bool halfLogits = false;
    std::int64_t kvElementsPerLayer = layerElements;
    AudioLie codecLie = AudioLie::none;  // what the codec does to the samples it computed
};

// The test tokenizer: byte-level symbols for ASCII letters, space and punctuation, a few merges
// and the special tokens (emotions "<|HAPPY|>" etc. unless left out).
std::string tokenizerJson(bool withEmotions = true);

// Writes the three model folders, "tokenizer.json" and the four speaker files into `repoDir`.
void writeRepo(const std::filesystem::path& repoDir, const Options& options = {});
void writeModels(const std::filesystem::path& repoDir, const Options& options = {});
// The same files served by the fake hub under "Brenvale/neutts-2e-coreml".
void addToHub(FakeHub& hub, const Options& options = {});
// A speaker reference file holding `codeCount` codes (0, 1, 2, ...) and the transcript.
std::string speakerJson(int codeCount, const std::string& text = "Hi.");

}  // namespace ostrel::testing::neutts
