// lexnorm: command-line front end of the text-normalisation library.
//
// Each subcommand is one entry of kCommands: its name and the function that runs
// it with argv starting at the subcommand's name.

#include "grammar_command.hpp"
#include "itn_command.hpp"
#include "tn_command.hpp"

#include <iostream>
#include <string_view>

namespace {

// `tn --grammar <lang> [text...]` runs the embedded grammars; plain `tn` the rules.
int runTnOrGrammar(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--grammar") {
        if (argc < 3) {
            std::cerr << "usage: lexnorm tn --grammar <en|de|es|fr|hi|ja|zh> [text...]\n";
            return 2;
        }
        return lexnorm::cli::runTnGrammar(argv[2], argc - 3, argv + 3);
    }
    return lexnorm::cli::runTn(argc, argv);
}

struct Command {
    std::string_view name;
    int (*run)(int argc, char** argv);
    std::string_view synopsis;
};

constexpr Command kCommands[] = {
    {"itn", lexnorm::cli::runItn, "lexnorm itn [--sentence]   spoken form to written form"},
    {"tn", runTnOrGrammar,
     "lexnorm tn [--sentence]    written form to spoken form\n"
     "  lexnorm tn --grammar <en|de|es|fr|hi|ja|zh> [text...]   the same by the embedded grammars"},
};

int usage() {
    std::cerr << "usage:\n";
    for (const auto& c : kCommands) std::cerr << "  " << c.synopsis << '\n';
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    for (const auto& c : kCommands)
        if (std::string_view(argv[1]) == c.name) return c.run(argc - 1, argv + 1);
    return usage();
}
