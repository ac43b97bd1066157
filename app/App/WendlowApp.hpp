#pragma once

#include <string>
#include <vector>

namespace wendlow {

// The desktop application: one instance per user, a tray item and no taskbar entry until
// the main window opens. A start while an instance runs hands its URLs (or a reopen) to it.
struct WendlowApp {
    WendlowApp() = delete;

    // What a start asks of the running instance: "open <url>" per URL argument, else
    // "reopen"; "--debug-command TEXT" gives "debug TEXT". The folder after "--model-dir" is
    // not a URL.
    static std::vector<std::string> messagesFor(const std::vector<std::string>& args);

    // Runs the application; returns its exit status.
    static int run(int argc, char** argv);
};

}  // namespace wendlow
