#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

inline constexpr const char* luxTtsSpeakUsage =
    "       ostrel speak TEXT --engine luxtts --reference REF.wav --reference-text WORDS [--speed X] [--seed N]\n"
    "                    [--variant gpu|ane] [--model-dir DIR] [--offline] -o OUT.wav\n"
    "       ostrel speak --phonemes-in PHONEMES --engine luxtts --reference REF.wav --reference-phonemes PHONEMES ...\n";


// `ostrel speak --engine luxtts`: speech in the voice of a reference recording, 48 kHz.
int luxTtsSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
