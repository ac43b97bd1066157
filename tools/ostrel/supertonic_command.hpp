#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

inline constexpr const char* supertonicUsage =
    "       ostrel speak TEXT --engine supertonic -o OUT.wav [--voice F1..F5|M1..M5] [--language xx] [--steps N]"
    " [--speed S] [--cpu] [--model-dir DIR] [--offline]\n";

// `ostrel speak ... --engine supertonic`: speaks TEXT in one of the 32 languages in a preset
// voice into a WAV file at the model's rate (44.1 kHz).
int supertonicSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
