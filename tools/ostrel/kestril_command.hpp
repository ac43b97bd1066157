#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

inline constexpr const char* kestrilUsage =
    "       ostrel speak TEXT --engine kestril -o OUT.wav [--voice micro|nano] [--language en] [--ipa] [--seed N]"
    " [--cpu] [--model-dir DIR] [--offline]\n";

// `ostrel speak ... --engine kestril`: speaks English TEXT (or IPA with --ipa) into a 24 kHz
// WAV file with the micro (default) or nano models.
int kestrilSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
