#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace wendlow {

class DictationController;

// The debug command channel: a Unix socket in the user's runtime folder that takes one
// command line per connection ("hud:done", "dictate:/path/to/file.wav", ...). Only
// processes of the same user reach it: the folder is private to the user, the socket is
// user-only, and each connection's peer credentials are checked. Run it only in debug mode.
class DebugCommandChannel {
public:
    using Handler = std::function<void(const std::string& command)>;

    // The longest command line, without its line feed; a longer one is dropped whole.
    static constexpr std::size_t maxCommandBytes = 4096;
    // A peer has this long in all to send its command line; a slow one is dropped then.
    static constexpr int commandDeadlineMs = 2000;

    // "$XDG_RUNTIME_DIR/wendlow/debug.sock"; none when the runtime folder is not set.
    static std::optional<std::filesystem::path> defaultSocket();

    // Listens at `socket`; `handler` runs on the channel's own thread. Throws
    // platform::Error when the folder is not private to this user or the socket cannot be made.
    DebugCommandChannel(std::filesystem::path socket, Handler handler);
    ~DebugCommandChannel();
    DebugCommandChannel(const DebugCommandChannel&) = delete;
    DebugCommandChannel& operator=(const DebugCommandChannel&) = delete;

    const std::filesystem::path& socket() const { return socket_; }
    // Connections turned away because they came from another user.
    int refused() const { return refused_.load(); }

    // Sends one command to a running channel; false when it cannot be reached.
    static bool send(const std::filesystem::path& socket, const std::string& command);

    // Test seam: whether a peer with user id `uid` may send commands.
    static bool accepts(unsigned uid);

private:
    void serve();
    void handle(int fd);

    std::filesystem::path socket_;
    Handler handler_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::atomic<int> refused_{0};
    std::thread thread_;
};

// Routes the controller's debug commands: "hud:" + a phase name shows that preview;
// "dictate:" + a file path runs the file through the pipeline, only when `debugMode`.
// Returns whether the command was one of these. Main thread.
bool routeDebugCommand(DictationController& controller, const std::string& command, bool debugMode);

}  // namespace wendlow
