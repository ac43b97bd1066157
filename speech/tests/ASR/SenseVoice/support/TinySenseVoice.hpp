#pragma once

// Tiny SenseVoice model sets for tests. A feature frame is 160 samples (padded to 560 values).
// The encoder's output starts with four query frames whose best ids are 100 + language,
// 100 + text normalisation and two blanks; speech frame t's best id is sample 0 of frame t.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostrel::testing {

class FakeHub;

constexpr int kTinySenseVoiceV = 128;

// 5 "▁he", 6 "llo", 7 "<|HAPPY|>", 8 "▁world", 9 "<|a|b|>"; 100 + n "[n]" for n 0 to 27.
std::map<std::int64_t, std::string> tinySenseVoiceVocabulary();

void writeTinySenseVoiceModelSet(const std::filesystem::path& folder, const std::string& precision,
                                 bool halfLogits = false);
void publishTinySenseVoiceModelSet(FakeHub& hub, const std::string& precision);

// One 160-sample frame per id: sample 0 holds the id, the rest zeros.
std::vector<float> framesOfIds(const std::vector<int>& ids);

}  // namespace ostrel::testing
