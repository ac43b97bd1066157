#pragma once

#include <filesystem>
#include <vector>

namespace ostrel::testing {

// Scripted English grapheme-to-phoneme models in `dir`: an encoder that passes its ids on as
// floats, and a decoder (vocabulary of 8) whose logits at input length L pick script[L - 1],
// then `stop` once the script has run out (all ties, picking id 0, when stop < 0).
void writeEnglishG2PModels(const std::filesystem::path& dir, const std::vector<int>& script, int stop);

}  // namespace ostrel::testing
