#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;

namespace wendlow {

// One running instance per user: the first start listens on a local socket in the user's
// runtime folder; a later start hands its messages (URLs to open, a reopen, a debug
// command) to it and exits. Connections from other users are refused.
class SingleInstance : public QObject {
public:
    explicit SingleInstance(std::filesystem::path socket, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/wendlow/instance (else a private folder under the temporary folder);
    // the folder is created with mode 0700.
    static std::filesystem::path defaultSocket();

    // Sends `messages` (one per line) to the running instance; false when none answers.
    static bool sendToRunning(const std::filesystem::path& socket, const std::vector<std::string>& messages,
                              int timeoutMs = 2000);

    // Starts listening, replacing a stale socket left by an instance that is gone.
    bool listen();
    // Called on the Qt thread with the lines of each accepted connection.
    std::function<void(const std::vector<std::string>&)> onMessages;

    // Lines longer than this, or connections with more lines, are cut off.
    static constexpr std::size_t maxLine = 64 * 1024;
    static constexpr std::size_t maxLines = 256;

private:
    void accept();
    std::filesystem::path socket_;
    QLocalServer* server_;
};

}  // namespace wendlow
