// lexnorm: command-line front end of the text-normalisation library.

#include "grammar_command.hpp"
#include "itn_command.hpp"
#include "lexnorm.h"
#include "tn_command.hpp"

#include "CommandLine.hpp"

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kGrammarUsage = "usage: lexnorm tn --grammar <en|de|es|fr|hi|ja|zh> [text...]\n";

// `tn --grammar <lang> [text...]` runs the embedded grammars; plain `tn` the rules.
int runTnOrGrammar(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "--grammar") {
        if (args.size() < 2 || args[1].rfind('-', 0) == 0) {
            std::cerr << (args.size() < 2 ? "lexnorm tn: --grammar needs a language\n"
                                          : "lexnorm tn: --grammar needs a language, not " + args[1] + "\n")
                      << kGrammarUsage;
            return cmdline::usageStatus;
        }
        std::vector<std::string> text;
        cmdline::Command command("lexnorm tn", kGrammarUsage);
        command.positionals("text", text, SIZE_MAX, {}, "the text to speak (standard input's lines without it)");
        if (const auto status = command.parse({args.begin() + 2, args.end()}, std::cout, std::cerr)) return *status;
        std::vector<char*> argv;
        for (auto& t : text) argv.push_back(t.data());
        return lexnorm::cli::runTnGrammar(args[1], static_cast<int>(argv.size()), argv.data());
    }
    std::vector<std::string> all{"tn"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    return lexnorm::cli::runTn(static_cast<int>(argv.size()), argv.data());
}

int runItn(const std::vector<std::string>& args) {
    std::vector<std::string> all{"itn"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    return lexnorm::cli::runItn(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

int main(int argc, char** argv) {
    cmdline::Program program("lexnorm", lexnorm_version(), "Text normalisation: spoken form to written form and back.");
    program
        .command("itn",
                 "spoken English to written form, each line as one expression (--sentence: every expression in it)",
                 "usage: lexnorm itn [--sentence]\n")
        .command("tn",
                 "written English to spoken form, each line as one expression (--sentence: every expression in it);\n"
                 "       --grammar LANG: by the embedded grammar of en, de, es, fr, hi, ja or zh",
                 std::string("usage: lexnorm tn [--sentence]\n       lexnorm tn --grammar <en|de|es|fr|hi|ja|zh> [text...]\n"));
    const auto d = program.parse(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    if (d.status) return *d.status;
    if (d.command == "itn") return runItn(d.args);
    return runTnOrGrammar(d.args);
}
