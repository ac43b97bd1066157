#include "DesktopSession.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace desktoptest {

namespace {

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= all.size()) {
        auto end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string candidate = all.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Starts argv with pipes on stdin and stdout; returns the pid.
int spawn(const std::vector<std::string>& argv, int& in, int& out, bool quiet = false) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
    return pid;
}

void reap(int pid, int grace) {
    for (int i = 0; i < grace; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string& reason() {
    static std::string text;
    return text;
}

std::unique_ptr<DesktopSession>& instance() {
    static std::unique_ptr<DesktopSession> session;
    return session;
}

class Teardown : public ::testing::Environment {
public:
    void TearDown() override { instance().reset(); }
};

[[maybe_unused]] ::testing::Environment* const teardown = ::testing::AddGlobalTestEnvironment(new Teardown);

}  // namespace

DesktopSession* DesktopSession::shared() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!onPath("Xvfb")) {
            reason() = "Xvfb is not installed (Debian package xvfb); the desktop tests need it";
            return;
        }
        std::unique_ptr<DesktopSession> session(new DesktopSession);
        std::string error;
        if (!session->start(error)) {
            reason() = error;
            ADD_FAILURE() << "could not start the test desktop: " << error;
            return;
        }
        instance() = std::move(session);
    });
    return instance().get();
}

const std::string& DesktopSession::skipReason() { return reason(); }

bool DesktopSession::start(std::string& error) {
    if (!onPath("dbus-run-session")) {
        error = "dbus-run-session is not installed (Debian package dbus-bin)";
        return false;
    }
    char dir[] = "/tmp/wendlow-desktop-XXXXXX";
    if (!mkdtemp(dir)) {
        error = "no temporary folder";
        return false;
    }
    runtimeDir_ = dir;
    chmod(dir, 0700);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    // The toolkits and buses of the test desktop keep their files in the same folder.
    const std::string home = runtimeDir_ + "/home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("NO_AT_BRIDGE");
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // Everything ends with the shell: when our end of its standard input closes (at the end
    // of the tests, or when this process dies) it stops Xvfb, and dbus-run-session then
    // ends the bus and every service the bus started.
    const std::string script =
        "Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>&1 >/dev/null 2>&1 & x=$!; "
        // The accessibility bus starts alongside instead of on the first field's request.
        "a=/usr/libexec/at-spi-bus-launcher; [ -x $a ] && $a --launch-immediately >/dev/null 2>&1 & "
        "echo \"bus $DBUS_SESSION_BUS_ADDRESS\"; cat >/dev/null; kill $x; wait $x";
    int out = -1;
    pid_ = spawn({"dbus-run-session", "--", "sh", "-c", script}, stdinFd_, out, true);
    if (pid_ < 0) {
        error = "could not start dbus-run-session";
        return false;
    }
    FILE* stream = fdopen(out, "r");
    std::string bus;
    char line[4096];
    while ((bus.empty() || display_.empty()) && stream && fgets(line, sizeof line, stream)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.rfind("bus ", 0) == 0)
            bus = text.substr(4);
        else if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])))
            display_ = ":" + text;
    }
    if (stream) fclose(stream);
    if (bus.empty() || display_.empty()) {
        error = "Xvfb or the session bus did not start";
        return false;
    }
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    return true;
}

DesktopSession::~DesktopSession() {
    if (stdinFd_ >= 0) close(stdinFd_);
    if (pid_ > 0) reap(pid_, 300);
    if (!runtimeDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runtimeDir_, ec);
    }
}

Child::Child(const std::vector<std::string>& argv) {
    pid_ = spawn(argv, in_, out_);
    reader_ = std::thread([this] {
        FILE* stream = fdopen(out_, "r");
        char line[65536];
        while (stream && fgets(line, sizeof line, stream)) {
            std::string text(line);
            while (!text.empty() && text.back() == '\n') text.pop_back();
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
            cv_.notify_all();
        }
        if (stream) fclose(stream);
        std::lock_guard lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    });
}

Child::~Child() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        reap(pid_, 200);
    }
    if (reader_.joinable()) reader_.join();
}

void Child::send(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] auto n = write(in_, text.data(), text.size());
}

std::optional<std::string> Child::waitFor(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (cursor_ < lines_.size()) {
            const std::string& line = lines_[cursor_++];
            if (line.rfind(prefix, 0) == 0) return line;
        }
        if (closed_) return std::nullopt;
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && cursor_ >= lines_.size()) return std::nullopt;
    }
}

std::vector<std::string> Child::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

namespace {

std::vector<std::string> fieldCommand(bool accessible, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    if (!accessible) argv = {"env", "NO_AT_BRIDGE=1"};
    argv.push_back(WENDLOW_TEST_FIELD);
    argv.push_back("wendlow test field");
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

}  // namespace

TestField::TestField(bool accessible, const std::vector<std::string>& arguments)
    : child_(fieldCommand(accessible, arguments)) {
    // A GTK start takes well under a second on an idle machine, several on a loaded one.
    auto ready = child_.waitFor("ready ", std::chrono::seconds(30));
    if (ready) window_ = std::stoul(ready->substr(6));
}

bool TestField::waitForText(const std::string& field, const std::string& text, std::chrono::milliseconds timeout) {
    const std::string wanted = "text " + field + " " + text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const auto& line : child_.lines())
            if (line == wanted) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TestField::focus(const std::string& field) {
    child_.send("focus " + field);
    child_.waitFor("focused " + field);
}

}  // namespace desktoptest
