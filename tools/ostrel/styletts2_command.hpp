#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

inline constexpr const char* styleTTS2Usage =
    "       ostrel speak TEXT --engine styletts2 --reference REF.wav -o OUT.wav [--ipa] [--alpha A] [--beta B]"
    " [--seed N] [--cpu] [--model-dir DIR] [--offline]\n";

// `ostrel speak ... --engine styletts2`: speaks TEXT (or IPA with --ipa) in the style of the
// reference recording into a 24 kHz WAV file.
int styleTTS2SpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
