#pragma once

// Tiny SenseVoice model sets for tests. A feature frame is 160 samples (padded to 559 values,
// then a 1 so that no frame of audio is all zeros). The encoder's output starts with four query
// frames whose best ids are 100 + language, 100 + text normalisation and two blanks; speech frame
// t's best id is sample 0 of frame t within "speech_lengths" and the padding id 11 beyond it, and
// every frame says 11 when the frames that hold audio are not "speech_lengths" many.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostrel::testing {

class FakeHub;

constexpr int kTinySenseVoiceV = 128;

// 5 "▁he", 6 "llo", 7 "<|HAPPY|>", 8 "▁world", 9 "<|a|b|>", 10 "\n", 11 "▁<pad>"; 100 + n "[n]" for n 0 to 27.
std::map<std::int64_t, std::string> tinySenseVoiceVocabulary();

void writeTinySenseVoiceModelSet(const std::filesystem::path& folder, const std::string& precision,
                                 bool halfLogits = false);
void publishTinySenseVoiceModelSet(FakeHub& hub, const std::string& precision);

// One 160-sample frame per id: sample 0 holds the id, the rest zeros.
std::vector<float> framesOfIds(const std::vector<int>& ids);

}  // namespace ostrel::testing
