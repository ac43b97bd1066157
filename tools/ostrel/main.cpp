#include <iostream>
#include <string>
#include <vector>

#include "transcribe_command.hpp"
#include "tts_text_command.hpp"
#include "vad_command.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << "usage: ostrel transcribe FILE [--model-dir DIR] [--json]\n";
        std::cout << "       ostrel vad FILE [--json] [--stream] [--fsmn] [--model PATH | --model-dir DIR] ...\n";
        std::cout << "       ostrel tts-text TEXT [--ssml] [--max-chunk N] [--lexicon DIR] [--g2p DIR [--language TAG]]\n";
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "transcribe")
        return ostrel::tool::transcribeCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (args[0] == "vad") return ostrel::tool::vadCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (args[0] == "tts-text") return ostrel::tool::ttsTextCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    std::cerr << "ostrel: unknown command " << args[0] << "\n";
    return 2;
}
