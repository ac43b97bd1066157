#include "speak_command.hpp"

#include <optional>

#include "kestril_command.hpp"
#include "kokoro_speak_command.hpp"
#include "luxtts_speak_command.hpp"
#include "neutts_speak_command.hpp"
#include "styletts2_command.hpp"
#include "supertonic_command.hpp"
#include "tts_text_command.hpp"

namespace ostrel::tool {

int speakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (isKokoroSpeak(args)) return kokoroSpeakCommand(args, out, err);
    if (isNeuTtsSpeak(args)) return neuTtsSpeakCommand(args, out, err);
    if (isLuxTtsSpeak(args)) return luxTtsSpeakCommand(args, out, err);
    // These step aside (no value) for arguments that are not theirs.
    for (auto* engine : {styleTTS2SpeakCommand, kestrilSpeakCommand, supertonicSpeakCommand})
        if (const std::optional<int> rc = engine(args, out, err)) return *rc;
    return ttsTextCommand(args, out, err);
}

}  // namespace ostrel::tool
