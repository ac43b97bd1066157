#pragma once

// Tiny Parakeet model sets for tests. The encoder hands the decoder frame t as the first H
// samples of audio frame t (samples t*1280 ... t*1280+H-1), and the joint reads its decision
// from the frame: token id = frame[0], duration bin = frame[1], probability = frame[2]. So a
// test scripts a decode by writing those three samples per frame. A frame whose frame[3] is
// `echoMark` adds the joint's decoder step to the token id: scripted as `echoLastToken`, it
// emits the token the current projection was made from, so a stale or wrong projection shows.
// The prediction network counts its calls in "h" (h_out = rotate(h_in) + 1), sums the tokens
// fed in "c" (c_out = rotate(c_in) + token), where rotate is a matrix product moving every
// element one place, and projects the token it was given times target_length (decoder =
// token everywhere).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/MultiArray.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"

namespace ostrel::testing {

enum class EncoderLayout { hiddenThenTime, timeThenHidden };  // [1, H, T] or [1, T, H]

struct TinySetOptions {
    AsrModelVersion version = AsrModelVersion::v2;
    EncoderLayout layout = EncoderLayout::timeThenHidden;
    // Vocabulary written as an object of ids to pieces.
    std::map<int, std::string> vocabulary;
    bool writeVocabulary = true;
    // The preprocessor and encoder take audio of any length (as exported with a dynamic time
    // axis) unless `fixedWindow`, which declares them at the full 240,000-sample window.
    bool fixedWindow = false;
    // A joint with `topK` candidates, as v3 exports have: "top_k_ids" from frame[4] on and
    // "top_k_logits" from frame[4 + topK] on (0: a joint without them).
    int topK = 0;
};

// Writes the generation's model folders and vocabulary into `folder`.
void writeTinyModelSet(const std::filesystem::path& folder, const TinySetOptions& options);

// The prediction network and joint alone (for calling the decoder directly).
void writeTinyDecoder(const std::filesystem::path& folder, int layers);
void writeTinyJoint(const std::filesystem::path& folder, int hiddenSize, int topK = 0);

// The vocabulary the tests share: 5 "▁he", 6 "llo", 7 "▁world", 8 "▁again", 9 ".", 10 "▁ok".
std::map<int, std::string> sampleVocabulary();

// A step token that emits whatever token the joint's decoder step was projected from.
inline constexpr int echoLastToken = -1;
inline constexpr int echoMark = 2;  // outside [-1, 1], so real audio never echoes

struct ScriptedStep {
    int frame;
    int token;
    int durationBin;
    float probability;
};

// 240,000 samples whose frames carry the steps (a step past the end is left out); every other
// frame is a blank (id `blank`) with duration bin 1 and probability 1.
std::vector<float> scriptedAudio(const std::vector<ScriptedStep>& steps, int blank = 1024, std::size_t samples = 240000);

// An encoder output [1, H, T] or [1, T, H] with padded strides (and every value outside the
// frames set to NaN so a stride mistake shows), whose frames carry the steps.
std::shared_ptr<platform::ml::MultiArray> scriptedEncoderOutput(const std::vector<ScriptedStep>& steps, int frames,
                                                                int hiddenSize, EncoderLayout layout, int blank = 1024);

}  // namespace ostrel::testing
