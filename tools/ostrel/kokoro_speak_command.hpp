#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

inline constexpr const char* kokoroSpeakUsage =
    "       ostrel speak TEXT --engine kokoro [--voice NAME] [--variant english|mandarin|japanese] [--speed X]\n"
    "                    [--units FORM] [--zh-lexicon FILE] -o OUT.wav\n"
    "       ostrel speak --phonemes-in PHONEMES --engine kokoro [--voice NAME] [--variant V] -o OUT.wav\n";


// `ostrel speak TEXT --engine kokoro -o OUT.wav`: text (or a ready phoneme string) to a 24 kHz WAV
// through the Kokoro models, fetched into the synthesis cache on first use.
int kokoroSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
