#pragma once

// Tiny Paraformer model sets for tests. A feature frame is 960 samples (60 ms; the first 559
// kept, then a 1 so that no frame of audio is all zeros). The encoder keeps the first 512 values
// of each frame but writes, into values 1 to 3, "speech_lengths", a mark for the frames within
// it and whether the frames it heard are that many, and copies value 0 into value 511; frames
// beyond "speech_lengths" weigh 0.7.
// The weight model gives frame j the weight of sample 0 of that frame. The decoder scores
// position k for the scripted token k, moved when embedding k is missing where "tn" says there
// is one (or present where it says there is none), or when "enc" and "elen" are not the frames
// the encoder gave, whole; so a test fixes how many tokens fire through the audio and which tokens they
// are through the script.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostrel::testing {

class FakeHub;

struct TinyParaformerOptions {
    std::vector<int> script;  // token of each decoder position (0 beyond)
    std::map<std::int64_t, std::string> vocabulary;  // empty: tinyParaformerVocabulary()
    int vocabularySize = 16;
    bool centres = false;     // position k scores the frame its embedding gathered from (weighted, rounded down)
};

// 0 "<blank>", 1 "<s>", 2 "</s>", 3 "▁你", 4 "好", 5 "世", 6 "界", 7 "hel@@", 8 "lo", 9 "▁ok", 10 "" (empty piece)
std::map<std::int64_t, std::string> tinyParaformerVocabulary();

void writeTinyParaformerModelSet(const std::filesystem::path& folder, const std::string& precision,
                                 const TinyParaformerOptions& options = {});
void publishTinyParaformerModelSet(FakeHub& hub, const std::string& precision, const TinyParaformerOptions& options = {});

// Audio of one 960-sample frame per weight; sample 0 of frame j holds weight j, the rest of the
// frame `level` (loudness for the timing pass).
std::vector<float> weightedFrames(const std::vector<float>& alphas, float level = 0.0f);
// Sets the samples of 10 ms hops firstHop to lastHop (inclusive) to `level`, weights kept.
void makeLoud(std::vector<float>& audio, int firstHop, int lastHop, float level);

}  // namespace ostrel::testing
