#pragma once

// Tiny auxiliary CTC model sets for tests. The mel model hands the encoder frame t as the V
// samples of audio starting at t * S (S = 240000 / frames), and the encoder puts them out as
// that frame's CTC logits, times "input_1". A test therefore plants the scores of frame t by
// writing V samples. The mel model's "mel_length" is one frame per started S samples of
// "audio_length"; when the audio has frames with a sample other than 0 and their number is not
// the "mel_length" the encoder is given, every frame says "<unk>" (id 0), as a model told a
// wrong length would hear nothing right. Planted audio has such a sample in every frame.
// The fixture vocabulary ("vocab.json", 12 ids, blank 12) and BPE "tokenizer.json" spell a
// few words: "data" is one token, "grid" one, "dig" three (▁d, i, g), "radar" six.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostrel::testing {

class FakeHub;

enum class CtcHeadLayout { timeMajor, vocabMajor };  // [1, T, V] or [1, V, 1, T]

struct TinyCtcOptions {
    int frames = 240;                 // per 15 s
    bool audioTwoDims = true;         // "audio" [1, 240000], else [240000]
    bool audioHalf = false;           // "audio" as float16
    bool melLengthOutput = true;      // the optional "mel_length" output
    bool melFeaturesOutput = true;    // false: the mel model names its output otherwise
    // "melspectrogram_features" as [1, V, T, 1], with a "mel_length" one frame short of T (a
    // four-dimensional front end's frame count is its third dimension, whatever it says).
    bool melFourDims = false;
    CtcHeadLayout layout = CtcHeadLayout::timeMajor;
    bool headHalf = false;            // CTC output as float16
    std::string headName = "ctc_head_raw_output";  // or "ctc_head_output", or anything else
    bool rankTwoHead = false;         // a [1, 2] output instead
    bool noFrames = false;            // a time-major head of no frames, [1, 0, V]: the model heard nothing
    // Another vocabulary ("vocab.json" and a "tokenizer.json" without merges): the pieces by id.
    std::vector<std::string> pieces;
    int V() const { return pieces.empty() ? 13 : static_cast<int>(pieces.size()) + 1; }
};

constexpr int kTinyCtcVocabSize = 12;  // ids 0 ... 11
constexpr int kTinyCtcBlank = 12;      // V = 13
constexpr int kTinyCtcV = 13;

// ids of the fixture vocabulary
enum TinyCtcId : int { unk = 0, mark = 1, a = 2, d = 3, g = 4, i = 5, r = 6, t = 7, markD = 8, at = 9, markData = 10,
                       markGrid = 11 };

std::string tinyCtcVocabJson();
std::string tinyCtcTokenizerJson();

// MelSpectrogram.mlmodelc, AudioEncoder.mlmodelc (each with "coremldata.bin"), "vocab.json"
// and "tokenizer.json" in the folder.
void writeTinyCtcModelSet(const std::filesystem::path& folder, const TinyCtcOptions& options = {});
// The same files served by the fake hub under the repository id.
void publishTinyCtcModelSet(FakeHub& hub, const std::string& repoId, const TinyCtcOptions& options = {});

// Audio whose frames carry the planted logits: every frame not planted has the blank at 0 and
// every other id at `low`; a planted frame has its token at 0 and everything else at `low`.
struct PlantedToken {
    int frame;
    int token;
};
std::vector<float> plantedAudio(const std::vector<PlantedToken>& tokens, std::size_t samples = 240000, int frames = 240,
                                int V = 13, float low = -10.0f);

// "<unk>", "▁", then a to z: ids 0, 1, 2 ... 27; blank 28.
std::vector<std::string> letterPieces();
// The letter ids of a text spelt as a CTC model hears it ("▁" before each word).
std::vector<int> spelt(const std::string& text);

// A matrix of log-probabilities with the same rows (after log-softmax).
std::vector<std::vector<float>> plantedLogProbs(const std::vector<PlantedToken>& tokens, int frameCount);

// log-softmax of a planted frame at its token: -log(1 + 12 e^-10).
float plantedScore();

}  // namespace ostrel::testing
