#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

inline constexpr const char* pocketTtsUsage =
    "       ostrel speak TEXT --engine pocket-tts [--voice NAME | --clone REF.wav | --load-voice FILE] [--stream]\n"
    "       -o OUT.wav [--language NAME] [--placement gpu|ane|ane-state] [--int8] [--model-dir DIR]\n"
    "       [--save-voice FILE] [--temperature T]\n";

// `ostrel speak TEXT --engine pocket-tts [--voice NAME | --clone REF.wav] [--stream] -o OUT.wav`:
// 24 kHz speech from a PocketTTS language pack, whole or frame by frame.
int pocketTtsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
