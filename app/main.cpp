// The wendlow executable: the desktop application, or one of its command-line modes.
#include "app/App/WendlowApp.hpp"
#include "app/Support/DiagnosticsSummary.hpp"

#if __has_include("app/App/DictateCommand.hpp")
#include "app/App/DictateCommand.hpp"
#define WENDLOW_HAS_DICTATE_COMMAND 1
#endif

#include <string>

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--diagnostics") return wendlow::printDiagnosticsSummary();
#ifdef WENDLOW_HAS_DICTATE_COMMAND
    if (mode == "dictate") return wendlow::runDictateCommand(argc, argv);
#endif
    return wendlow::WendlowApp::run(argc, argv);
}
