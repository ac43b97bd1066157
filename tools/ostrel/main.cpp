#include <iostream>
#include <string>
#include <vector>

#include "platform/SystemLog.hpp"

#include "CommandLine.hpp"

#include "command_usage.hpp"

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
    cmdline::Program program("ostrel", OSTREL_VERSION,
                             "The on-device speech library: recognisers, voice activity, diarization and synthesis.");
    const std::pair<const char*, const char*> commands[] = {
        {"transcribe", "an audio file to text (Parakeet, a streaming variant, or another recogniser)"},
        {"vocab", "the CTC tokens of a vocabulary file's terms"},
        {"spot", "where a vocabulary's terms are spoken in an audio file"},
        {"ctc-decode", "an audio file by the CTC model, greedy or by beam search with a bigram model"},
        {"stream", "an audio file fed as a microphone feeds it: a streaming, live or multilingual recogniser"},
        {"vad", "the speech regions of an audio file"},
        {"tts-text", "text as the synthesisers read it: spoken words, phonemes and chunks"},
        {"speak", "text to speech in a WAV file, by one of seven synthesisers"},
        {"diarize", "who spoke when in an audio file"},
        {"der", "the diarization error rate of a hypothesis against a reference (RTTM files)"},
    };
    for (const auto& [name, summary] : commands) program.command(name, summary, ostrel::tool::commandUsage(name));
    const auto d = program.parse(args, std::cout, std::cerr);
    if (d.status) return *d.status;
    std::vector<std::string> named{d.command};
    named.insert(named.end(), d.args.begin(), d.args.end());
    const auto& rest = d.args;
    if (d.command == "transcribe") return ostrel::tool::transcribeCommand(rest, std::cout, std::cerr);
    if (const auto rc = ostrel::tool::vocabularyCommands(named, std::cout, std::cerr)) return *rc;
    if (d.command == "stream") return ostrel::tool::streamCommand(rest, std::cout, std::cerr);
    if (d.command == "vad") return ostrel::tool::vadCommand(rest, std::cout, std::cerr);
    if (d.command == "diarize") return ostrel::tool::diarizeCommand(rest, std::cout, std::cerr);
    if (d.command == "speak") return ostrel::tool::speakCommand(rest, std::cout, std::cerr);
    if (d.command == "tts-text") return ostrel::tool::ttsTextCommand(rest, std::cout, std::cerr);
    if (d.command == "der") return ostrel::tool::derCommand(rest, std::cout, std::cerr);
    return program.usageError(std::cerr, "unknown command " + d.command);
}
