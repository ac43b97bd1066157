#pragma once

// Tiny Canary model sets for tests. The preprocessor passes the first 188 samples of the window
// on as features, the encoder spreads sample t over every hidden value of frame t, and the
// decoder's state at position p peaks at the hidden index equal to frame p's value, which the
// projection hands on as logits. So the token chosen after position p is the value of sample p
// of the window: a test scripts the tokens by writing them into the audio (scriptedWindow).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::testing {

class FakeHub;

struct TinyCanaryOptions {
    int sequenceLength = 128;      // the last dimension of the decoder's "input_ids" (0: no fixed size)
    bool encoderLength = false;    // the optional "encoder_length" output (the features length)
    std::optional<int> encoderLengthValue;  // "encoder_length" as this constant instead
    bool maskedDecoder = false;    // frames outside "encoder_mask" read as 0
    bool halfOutputs = false;      // encoder, decoder and logits as float16
    bool projection = true;        // write "Projection.mlmodelc"
    bool packagesOnly = false;     // ".mlpackage" folders instead of compiled ones
    std::map<std::int64_t, std::string> vocabulary;  // empty: tinyCanaryVocabulary()
};

// 5 "▁hello", 6 "▁world", 7 "<|en|>", 8 "<|pnc|>", 9 "!", 10 "▁again", 11 "▁and"
std::map<std::int64_t, std::string> tinyCanaryVocabulary();

// The five entries of the precision (plus "coremldata.bin" in each compiled model) in `folder`.
void writeTinyCanaryModelSet(const std::filesystem::path& folder, const std::string& precision,
                             const TinyCanaryOptions& options = {});
// The same entries served by the fake hub under "Brenvale/canary-1b-v2-coreml".
void publishTinyCanaryModelSet(FakeHub& hub, const std::string& precision, const TinyCanaryOptions& options = {});

// A window of `samples` samples whose decoder emits `tokens` after a prompt of `promptLength`
// tokens, then the end token (when `end` is set).
std::vector<float> scriptedWindow(const std::vector<int>& tokens, std::size_t samples, int promptLength = 10,
                                  bool end = true);
// Writes the script of a window into `audio` at `offset`.
void writeScript(std::vector<float>& audio, std::size_t offset, const std::vector<int>& tokens, int promptLength = 10,
                 bool end = true);

}  // namespace ostrel::testing
