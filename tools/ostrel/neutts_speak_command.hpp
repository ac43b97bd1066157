#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

inline constexpr const char* neuTtsSpeakUsage =
    "       ostrel speak TEXT --engine neutts [--speaker NAME] [--emotion NAME] [--temperature X] [--top-k N]\n"
    "                    [--seed N] [--model-dir DIR] [--offline] -o OUT.wav\n";


// `ostrel speak TEXT --engine neutts -o OUT.wav`: a built-in speaker in one of seven emotions,
// 24 kHz, models fetched into the synthesis cache on first use.
int neuTtsSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
