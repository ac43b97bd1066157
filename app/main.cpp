// The wendlow executable: the desktop application, or one of its command-line modes.
#include "app/App/CleanCommand.hpp"
#include "app/App/DictateCommand.hpp"
#include "app/App/WendlowApp.hpp"
#include "app/Support/DiagnosticsSummary.hpp"

#include <iostream>
#include <string>

namespace {

int help() {
    std::cout << "usage: wendlow [--model-dir DIR] [COMMAND]\n"
                 "\n"
                 "With no command, starts the desktop application (a second start hands its\n"
                 "wendlow:// URLs to the first). --model-dir DIR (or WENDLOW_MODEL_DIR=DIR)\n"
                 "recognises with the Parakeet model set in DIR, such as models/demo-tdt-en,\n"
                 "instead of the one downloaded into the model cache.\n"
                 "\n"
                 "commands:\n"
                 "  dictate FILE [--model-dir DIR]  run an audio file through the whole pipeline, print the text\n"
                 "  clean [--style-json FILE]       clean recognised text from standard input, one dictation a\n"
                 "                                  line, and print the typed text, one result a line (line breaks\n"
                 "                                  inside a result as \\n); FILE's style replaces the stored one\n"
                 "  --diagnostics                   print the data locations and preferences\n"
                 "  --help                          print this list\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--help" || mode == "-h") return help();
    if (mode == "--diagnostics") return wendlow::printDiagnosticsSummary();
    if (mode == "dictate") return wendlow::runDictateCommand(argc - 1, argv + 1);
    if (mode == "clean") return wendlow::runCleanCommand(argc - 1, argv + 1);
    return wendlow::WendlowApp::run(argc, argv);
}
