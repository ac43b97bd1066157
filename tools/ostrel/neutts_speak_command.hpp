#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

inline constexpr const char* neuTtsSpeakUsage =
    "       ostrel speak TEXT --engine neutts [--speaker NAME] [--emotion NAME] [--temperature X] [--top-k N]\n"
    "                    [--seed N] [--model-dir DIR] -o OUT.wav\n";

// True when `speak` arguments name the NeuTTS engine (and do not ask for the phoneme view).
bool isNeuTtsSpeak(const std::vector<std::string>& args);

// `ostrel speak TEXT --engine neutts -o OUT.wav`: a built-in speaker in one of seven emotions,
// 24 kHz, models fetched into the synthesis cache on first use.
int neuTtsSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
