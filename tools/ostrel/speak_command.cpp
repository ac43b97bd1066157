#include "speak_command.hpp"

#include <ostream>

#include "kestril_command.hpp"
#include "kokoro_speak_command.hpp"
#include "luxtts_speak_command.hpp"
#include "neutts_speak_command.hpp"
#include "pocket_tts_command.hpp"
#include "speak_command_support.hpp"
#include "styletts2_command.hpp"
#include "supertonic_command.hpp"
#include "tts_text_command.hpp"

namespace ostrel::tool {

namespace {

// `--phonemes` and `--list-engines` ask for the front end's view, whatever engine is named.
bool wantsFrontEndView(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i)
        if (args[i] == "--phonemes" || args[i] == "--list-engines") return true;
    return false;
}

}  // namespace

int speakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto engine = speak::engineArgument(args);
    if (!engine || wantsFrontEndView(args)) return ttsTextCommand(args, out, err, "ostrel speak");
    const auto backend = speak::engineNamed(*engine);
    if (!backend) {
        err << "ostrel speak: " << speak::unknownEngine(*engine) << "\n";
        return 2;
    }
    switch (*backend) {
        case TtsBackend::pocketTts: return pocketTtsCommand(args, out, err);
        case TtsBackend::kokoroAne: return kokoroSpeakCommand(args, out, err);
        case TtsBackend::styletts2: return styleTTS2SpeakCommand(args, out, err);
        case TtsBackend::supertonic3: return supertonicSpeakCommand(args, out, err);
        case TtsBackend::luxtts: return luxTtsSpeakCommand(args, out, err);
        case TtsBackend::neuTts: return neuTtsSpeakCommand(args, out, err);
        case TtsBackend::kestril: return kestrilSpeakCommand(args, out, err);
    }
    return 2;
}

}  // namespace ostrel::tool
