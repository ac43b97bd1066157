#include <iostream>
#include <string>
#include <vector>

#include "stream_command.hpp"
#include "transcribe_command.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << "usage: ostrel transcribe FILE [--model-dir DIR] [--json]\n"
                     "       ostrel stream FILE --variant ID [--model-dir DIR]\n";
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "transcribe")
        return ostrel::tool::transcribeCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (args[0] == "stream") return ostrel::tool::streamCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    std::cerr << "ostrel: unknown command " << args[0] << "\n";
    return 2;
}
