#include <iostream>
#include <string>
#include <vector>

#include "transcribe_command.hpp"
#include "vocab_command.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << "usage: ostrel transcribe FILE [--model-dir DIR] [--vocabulary TERMS [--ctc-model-dir DIR]] [--json]\n" << ostrel::tool::vocabularyUsage;
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "transcribe")
        return ostrel::tool::transcribeCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (const auto rc = ostrel::tool::vocabularyCommands(args, std::cout, std::cerr)) return *rc;
    std::cerr << "ostrel: unknown command " << args[0] << "\n";
    return 2;
}
