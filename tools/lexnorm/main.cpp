// lexnorm: command-line front end of the text-normalisation library.
//
// Each subcommand is one entry of kCommands: its name and the function that runs
// it with argv starting at the subcommand's name.

#include "itn_command.hpp"
#include "tn_command.hpp"

#include <iostream>
#include <string_view>

namespace {

struct Command {
    std::string_view name;
    int (*run)(int argc, char** argv);
    std::string_view synopsis;
};

constexpr Command kCommands[] = {
    {"itn", lexnorm::cli::runItn, "lexnorm itn [--sentence]   spoken form to written form"},
    {"tn", lexnorm::cli::runTn, "lexnorm tn [--sentence]    written form to spoken form"},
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
