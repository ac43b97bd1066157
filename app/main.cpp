// The wendlow executable: the desktop application, or one of its command-line modes.
#include "app/App/CleanCommand.hpp"
#include "app/App/DictateCommand.hpp"
#include "app/App/WendlowApp.hpp"
#include "app/Support/DiagnosticsSummary.hpp"

#include "CommandLine.hpp"

#include <iostream>
#include <string>
#include <vector>

namespace {

// Runs a command function that takes its arguments as main does, its own name first.
int runWith(int (*run)(int, char**), const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), name);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return run(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

int main(int argc, char** argv) {
    cmdline::Program program(
        "wendlow", WENDLOW_VERSION,
        "With no command, starts the desktop application (a second start hands its wendlow:// URLs to the\n"
        "first: toggle, start, stop, cancel, settings). --model-dir DIR (or WENDLOW_MODEL_DIR=DIR) recognises\n"
        "with the Parakeet model set in DIR, such as models/demo-tdt-en, instead of the one downloaded into the\n"
        "model cache.");
    program
        .command("dictate", "run an audio file through the whole pipeline, print the text",
                 "usage: wendlow dictate FILE [--model-dir DIR]\n")
        .command("clean", "clean recognised text from standard input, one dictation a line",
                 "usage: wendlow clean [--style-json FILE]\n")
        .command("--diagnostics", "print the system, data locations and preferences", "usage: wendlow --diagnostics\n")
        .passedOption("--model-dir", "a folder", "recognise with the Parakeet model set in DIR")
        .defaultCommand("app");
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto d = program.parse(args, std::cout, std::cerr);
    if (d.status) return *d.status;
    if (d.command == "--diagnostics") {
        if (!d.args.empty()) return program.usageError(std::cerr, "--diagnostics takes no arguments", "--diagnostics");
        return wendlow::printDiagnosticsSummary();
    }
    if (d.command == "dictate") return runWith(wendlow::runDictateCommand, "dictate", d.args);
    if (d.command == "clean") {
        // The model set is not used by the cleanup; given before the command it is no error.
        std::vector<std::string> rest;
        for (std::size_t i = 0; i < d.args.size(); ++i) {
            if (d.args[i] == "--model-dir" && i + 1 < d.args.size() && i == 0) {
                ++i;
                continue;
            }
            rest.push_back(d.args[i]);
        }
        return runWith(wendlow::runCleanCommand, "clean", rest);
    }
    return wendlow::WendlowApp::run(argc, argv);
}
