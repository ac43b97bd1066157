// The wendlow executable: the desktop application, or one of its command-line modes.
#include "app/App/DictateCommand.hpp"
#include "app/App/WendlowApp.hpp"
#include "app/Support/DiagnosticsSummary.hpp"

#include <string>

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--diagnostics") return wendlow::printDiagnosticsSummary();
    if (mode == "dictate") return wendlow::runDictateCommand(argc - 1, argv + 1);
    return wendlow::WendlowApp::run(argc, argv);
}
