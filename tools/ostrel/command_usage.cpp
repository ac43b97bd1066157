#include "command_usage.hpp"

#include "kestril_command.hpp"
#include "kokoro_speak_command.hpp"
#include "luxtts_speak_command.hpp"
#include "neutts_speak_command.hpp"
#include "pocket_tts_command.hpp"
#include "styletts2_command.hpp"
#include "supertonic_command.hpp"
#include "vocab_command.hpp"

namespace ostrel::tool {

namespace {

// The lines of `all` that start with "ostrel NAME " (after their indentation), the first as "usage: ".
std::string linesOf(const std::string& all, const std::string& name) {
    std::string picked;
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t end = all.find('\n', at);
        const std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? all.size() : end + 1;
        const std::size_t start = line.find("ostrel ");
        if (start == std::string::npos || line.compare(start, 8 + name.size(), "ostrel " + name + " ") != 0) continue;
        picked += (picked.empty() ? "usage: " : "       ") + line.substr(start) + "\n";
    }
    return picked;
}

}  // namespace

std::string commandUsage(const std::string& command) {
    if (command == "transcribe")
        return "usage: ostrel transcribe FILE [--variant ID] [--model-dir DIR] [--vocabulary TERMS [--ctc-model-dir DIR]] "
               "[--json]\n"
               "       ostrel transcribe FILE --engine canary|cohere|paraformer|sensevoice [--language xx] [--model-dir DIR]\n";
    if (command == "vocab" || command == "spot" || command == "ctc-decode") return linesOf(vocabularyUsage, command);
    if (command == "stream")
        return "usage: ostrel stream FILE --variant ID [--model-dir DIR]\n"
               "       ostrel stream --list\n"
               "       ostrel stream FILE --sliding-window [--chunk SECONDS] [--model-dir DIR]\n"
               "       ostrel stream FILE --variant multilingual-CHUNKms [--language xx] [--forced-prefix] [--punctuate] "
               "[--model-dir DIR]\n";
    if (command == "vad") return "usage: ostrel vad FILE [--json] [--stream] [--fsmn] [--model PATH | --model-dir DIR] ...\n";
    if (command == "tts-text")
        return "usage: ostrel tts-text [--] TEXT [--ssml] [--max-chunk N] [--lexicon DIR] [--g2p DIR [--language TAG]]\n"
               "       ostrel tts-text --list-engines | --units FORM\n";
    if (command == "speak")
        return std::string("usage: ostrel speak [--] TEXT --engine NAME -o OUT.wav ...   (ostrel speak --list-engines lists them)\n"
                           "       ostrel speak --phonemes TEXT [--engine NAME] [--lexicon DIR] [--g2p DIR]\n") +
               pocketTtsUsage + kokoroSpeakUsage + neuTtsSpeakUsage + luxTtsSpeakUsage + styleTTS2Usage + kestrilUsage +
               supertonicUsage;
    if (command == "diarize")
        return "usage: ostrel diarize FILE [--model-dir DIR] [--json | --rttm] [--reference REF.rttm] [--collar SECONDS]\n"
               "       ostrel diarize FILE --offline [--speakers N | --min-speakers A --max-speakers B] "
               "[--export-embeddings PATH] [--zero-vote-reembed] [--model-dir DIR] [--json | --rttm]\n"
               "       ostrel diarize FILE --engine sortformer|sortformer-offline|ls-eend [--stream] [--enroll NAME=FILE]\n";
    if (command == "der")
        return "usage: ostrel der REFERENCE.rttm HYPOTHESIS.rttm [--recording ID] [--collar S] [--frame-step S] [--json]\n";
    return {};
}

}  // namespace ostrel::tool
