#include <iostream>
#include <string>
#include <vector>

#include "platform/SystemLog.hpp"

#include "diarize_command.hpp"
#include "kestril_command.hpp"
#include "kokoro_speak_command.hpp"
#include "luxtts_speak_command.hpp"
#include "neutts_speak_command.hpp"
#include "speak_command.hpp"
#include "stream_command.hpp"
#include "styletts2_command.hpp"
#include "supertonic_command.hpp"
#include "transcribe_command.hpp"
#include "tts_text_command.hpp"
#include "vad_command.hpp"
#include "vocab_command.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Every command tells its outcome and its errors itself, one line per problem on standard
    // error; the library's warnings (a vocabulary term dropped, a fallback taken) show there
    // too, while its info lines (retries, cache decisions) and its errors stay in the log.
    // A warning repeated (per chunk, per retry) shows once.
    platform::SystemLog::shared().setEchoLevels(platform::SystemLog::Level::warning,
                                                platform::SystemLog::Level::warning);
    platform::SystemLog::shared().setEchoOnce(true);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << "usage: ostrel transcribe FILE [--variant ID] [--model-dir DIR] [--vocabulary TERMS [--ctc-model-dir DIR]] [--json]\n"
                  << "       ostrel transcribe FILE --engine canary|cohere|paraformer|sensevoice [--language xx] [--model-dir DIR]\n"
                  << ostrel::tool::vocabularyUsage;
        std::cout << "       ostrel stream FILE --variant ID [--model-dir DIR]\n"
                     "       ostrel stream --list\n";
        std::cout << "       ostrel stream FILE --sliding-window [--chunk SECONDS] [--model-dir DIR]\n";
        std::cout << "       ostrel stream FILE --variant multilingual-CHUNKms [--language xx] [--forced-prefix] [--punctuate] [--model-dir DIR]\n";
        std::cout << "       ostrel vad FILE [--json] [--stream] [--fsmn] [--model PATH | --model-dir DIR] ...\n";
        std::cout << "       ostrel tts-text TEXT [--ssml] [--max-chunk N] [--lexicon DIR] [--g2p DIR [--language TAG]]\n"
                  << ostrel::tool::kokoroSpeakUsage << ostrel::tool::neuTtsSpeakUsage << ostrel::tool::luxTtsSpeakUsage;
        std::cout << ostrel::tool::styleTTS2Usage;
        std::cout << "       ostrel speak TEXT --engine pocket-tts [--voice NAME | --clone REF.wav] [--stream] -o OUT.wav\n";
        std::cout << ostrel::tool::kestrilUsage;
        std::cout << ostrel::tool::supertonicUsage;
        std::cout << "       ostrel diarize FILE [--model-dir DIR] [--json | --rttm] [--reference REF.rttm]\n"
                     "       ostrel diarize FILE --offline [--speakers N | --min-speakers A --max-speakers B]"
                     " [--export-embeddings PATH] [--zero-vote-reembed] [--model-dir DIR] [--json | --rttm]\n"
                     "       ostrel diarize FILE --engine sortformer|sortformer-offline|ls-eend [--stream] [--enroll NAME=FILE]\n"
                     "       ostrel der REFERENCE.rttm HYPOTHESIS.rttm [--recording ID] [--collar S] [--frame-step S] [--json]\n";
        return args.empty() ? 2 : 0;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "transcribe") return ostrel::tool::transcribeCommand(rest, std::cout, std::cerr);
    if (const auto rc = ostrel::tool::vocabularyCommands(args, std::cout, std::cerr)) return *rc;
    if (args[0] == "stream") return ostrel::tool::streamCommand(rest, std::cout, std::cerr);
    if (args[0] == "vad") return ostrel::tool::vadCommand(rest, std::cout, std::cerr);
    if (args[0] == "diarize") return ostrel::tool::diarizeCommand(rest, std::cout, std::cerr);
    if (args[0] == "speak") return ostrel::tool::speakCommand(rest, std::cout, std::cerr);
    if (args[0] == "tts-text") return ostrel::tool::ttsTextCommand(rest, std::cout, std::cerr);
    if (args[0] == "der") return ostrel::tool::derCommand(rest, std::cout, std::cerr);
    std::cerr << "ostrel: unknown command " << args[0] << "\n";
    return 2;
}
