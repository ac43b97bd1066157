// lexnorm: reads lines on standard input and writes each line's normalised form.
//
//   lexnorm itn               spoken to written, each line one expression
//   lexnorm itn --sentence    spoken to written, each line a sentence
//
// Each subcommand is one entry of kCommands: its words and the library call that
// turns one line into its output.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "lexnorm.h"

namespace {

using LineFunction = char* (*)(const char* line);

struct Command {
    std::vector<std::string> args;  // the words after the program name
    LineFunction run;
    const char* help;
};

const std::vector<Command> kCommands = {
    {{"itn"}, lexnorm_normalize, "spoken to written form, one expression per line"},
    {{"itn", "--sentence"}, lexnorm_normalize_sentence, "spoken to written form, one sentence per line"},
};

void usage(std::FILE* to) {
    std::fprintf(to, "usage: lexnorm <command>  (lines on standard input, results on standard output)\n");
    for (const auto& c : kCommands) {
        std::string words;
        for (const auto& a : c.args) words += (words.empty() ? "" : " ") + a;
        std::fprintf(to, "  lexnorm %-24s %s\n", words.c_str(), c.help);
    }
}

int runLines(LineFunction run) {
    std::string line;
    int status = 0;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        char* out = run(line.c_str());
        if (out == nullptr) {
            // Bad input (not UTF-8): say so, keep the line count aligned.
            std::fprintf(stderr, "lexnorm: line is not valid UTF-8\n");
            std::cout << '\n';
            status = 1;
            continue;
        }
        std::cout << out << '\n';
        lexnorm_free_string(out);
    }
    std::cout.flush();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        usage(stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("%s\n", lexnorm_version());
        return 0;
    }
    for (const auto& c : kCommands)
        if (c.args == args) return runLines(c.run);
    usage(stderr);
    return 2;
}
