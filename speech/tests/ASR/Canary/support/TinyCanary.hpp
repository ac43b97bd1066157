#pragma once

// Tiny Canary model sets for tests. The preprocessor passes the first 188 samples of the window
// on as features, with one frame per started 1,280 samples of "audio_length" as their length;
// the encoder spreads sample t over every hidden value of frame t and says the features length
// is its "encoder_length". The decoder's state at position p peaks at the hidden index
// (value of frame p, the mean of its hidden values, + the sum of the ids fed at positions 0 to
//  p under "decoder_mask" + 7 x (positions marked in "decoder_mask" - p - 1) + frames marked in "encoder_mask") mod 1024,
// which the projection hands on as logits. So the token chosen after the last filled position
// depends on every decoder input: scriptedWindow and writeScript compute the frame values that
// make the decoder emit the tokens a test asks for.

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
    bool zeroLengthTokenAxis = false;  // "input_ids" and "decoder_mask" declared with a last axis of 0
    bool encoderLength = true;     // the optional "encoder_length" output (the features length)
    std::optional<int> encoderLengthValue;  // "encoder_length" as this constant instead
    bool halfOutputs = false;      // encoder, decoder and logits as float16
    bool projection = true;        // write "Projection.mlmodelc"
    bool packagesOnly = false;     // ".mlpackage" folders instead of compiled ones
    std::map<std::int64_t, std::string> vocabulary;  // empty: tinyCanaryVocabulary()
    // "encoder" and "decoder" cut to these shapes (three dimensions: the leading part along
    // dimensions 1 and 2) or reshaped to them (any other count); empty: as the real models.
    std::vector<std::int64_t> encoderShape;
    std::vector<std::int64_t> decoderShape;
};

// 5 "▁hello", 6 "▁world", 7 "<|en|>", 8 "<|pnc|>", 9 "!", 10 "▁again", 11 "▁and"
std::map<std::int64_t, std::string> tinyCanaryVocabulary();

// The five entries of the precision (plus "coremldata.bin" in each compiled model) in `folder`.
void writeTinyCanaryModelSet(const std::filesystem::path& folder, const std::string& precision,
                             const TinyCanaryOptions& options = {});
// The same entries served by the fake hub under "Brenvale/canary-1b-v2-coreml".
void publishTinyCanaryModelSet(FakeHub& hub, const std::string& precision, const TinyCanaryOptions& options = {});

// Frames the decoder sees marked in "encoder_mask" for a window of `samples` samples when the
// encoder reports its length: one per started 1,280 samples, at least 1, at most 188.
int maskedFramesOf(std::size_t samples);

// A window of `samples` samples whose decoder emits `tokens` after the first `promptLength`
// tokens of the English prompt, then the end token (when `end` is set; otherwise tokens 0 up to
// the last frame). `maskedFrames` is the count the decoder finds in "encoder_mask"
// (maskedFramesOf(samples) when not given).
std::vector<float> scriptedWindow(const std::vector<int>& tokens, std::size_t samples, int promptLength = 10,
                                  bool end = true, std::optional<int> maskedFrames = std::nullopt);
// Writes the script of the window that starts at `offset` (and ends at the end of `audio` or
// 240,000 samples later) into `audio`.
void writeScript(std::vector<float>& audio, std::size_t offset, const std::vector<int>& tokens, int promptLength = 10,
                 bool end = true, std::optional<int> maskedFrames = std::nullopt);

}  // namespace ostrel::testing
