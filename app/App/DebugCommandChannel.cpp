#include "app/App/DebugCommandChannel.hpp"

#include "app/App/DictationController.hpp"
#include "platform/Error.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace wendlow {

namespace {

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

sockaddr_un address(const std::filesystem::path& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.size() >= sizeof a.sun_path) throw platform::Error("debug socket path too long: " + s);
    std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
    return a;
}

// The folder must be ours and closed to everyone else.
void ensurePrivateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw platform::Error(errnoText("debug folder"));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) throw platform::Error(errnoText("debug folder"));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        throw platform::Error("debug folder is not private to this user: " + folder.string());
}

}  // namespace

std::optional<std::filesystem::path> DebugCommandChannel::defaultSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    return std::filesystem::path(runtime) / "wendlow" / "debug.sock";
}

bool DebugCommandChannel::accepts(unsigned uid) { return uid == ::geteuid(); }

DebugCommandChannel::DebugCommandChannel(std::filesystem::path socket, Handler handler)
    : socket_(std::move(socket)), handler_(std::move(handler)) {
    ensurePrivateFolder(socket_.parent_path());
    struct stat st {};
    if (::lstat(socket_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            throw platform::Error("debug socket path is taken: " + socket_.string());
        ::unlink(socket_.c_str());  // left by an earlier run
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw platform::Error(errnoText("debug socket"));
    const sockaddr_un a = address(socket_);
    const mode_t old = ::umask(077);
    const int bound = ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    ::umask(old);
    if (bound != 0 || ::chmod(socket_.c_str(), 0600) != 0 || ::listen(listenFd_, 8) != 0) {
        const std::string e = errnoText("debug socket");
        ::close(listenFd_);
        throw platform::Error(e);
    }
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        ::close(listenFd_);
        throw platform::Error(errnoText("debug socket"));
    }
    thread_ = std::thread([this] { serve(); });
}

DebugCommandChannel::~DebugCommandChannel() {
    if (wakeFds_[1] >= 0) (void)!::write(wakeFds_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listenFd_, wakeFds_[0], wakeFds_[1]})
        if (fd >= 0) ::close(fd);
    ::unlink(socket_.c_str());
}

void DebugCommandChannel::serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        handle(fd);
        ::close(fd);
    }
}

void DebugCommandChannel::handle(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !accepts(cred.uid)) {
        ++refused_;
        return;
    }
    std::string command;
    char buf[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(commandDeadlineMs);
    // Up to one chunk past the longest command, to tell a command of full length from a longer one.
    while (command.size() <= maxCommandBytes) {
        // Neither a silent nor a trickling peer holds the channel past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        command.append(buf, static_cast<std::size_t>(n));
        if (command.find('\n') != std::string::npos) break;
    }
    const auto nl = command.find('\n');
    const std::size_t length = nl == std::string::npos ? command.size() : nl;
    if (length > maxCommandBytes) return;  // longer than any command: dropped, never cut short
    command.resize(length);
    if (!command.empty() && command.back() == '\r') command.pop_back();
    if (!command.empty() && handler_) handler_(command);
}

bool DebugCommandChannel::send(const std::filesystem::path& socket, const std::string& command) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    try {
        const sockaddr_un a = address(socket);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            const std::string line = command + "\n";
            // A channel that closes before it has read the whole line (one too long for it) is a
            // failed send, not a broken pipe that ends the sending process.
            ok = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
        }
    } catch (...) {
    }
    ::close(fd);
    return ok;
}

bool routeDebugCommand(DictationController& controller, const std::string& command, bool debugMode) {
    static const std::string hud = "hud:", dictate = "dictate:";
    if (command.rfind(hud, 0) == 0) {
        controller.preview(command.substr(hud.size()));
        return true;
    }
    if (command.rfind(dictate, 0) == 0) {
        const std::string path = command.substr(dictate.size());
        if (debugMode && !path.empty()) controller.simulate(std::filesystem::path(path));
        return true;
    }
    return false;
}

}  // namespace wendlow
