#include "GuiTestSupport.hpp"

#include "app/Capture/Shortcut.hpp"
#include "app/UI/QtMainQueue.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace hudtest {

namespace {

bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string& reason() {
    static std::string text;
    return text;
}

std::unique_ptr<XDesktop>& instance() {
    static std::unique_ptr<XDesktop> d;
    return d;
}

class Teardown : public ::testing::Environment {
public:
    void TearDown() override { instance().reset(); }
};
[[maybe_unused]] ::testing::Environment* const teardown = ::testing::AddGlobalTestEnvironment(new Teardown);

void reap(int pid) {
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

XDesktop* XDesktop::shared() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* p : {"Xvfb", "openbox", "dbus-run-session", "xdotool", "xprop"}) {
            if (!onPath(p)) {
                reason() = std::string(p) + " is not installed; the desktop tests of the indicator need it";
                return;
            }
        }
        std::unique_ptr<XDesktop> d(new XDesktop);
        std::string error;
        if (!d->start(error)) {
            reason() = error;
            ADD_FAILURE() << "could not start the test desktop: " << error;
            return;
        }
        instance() = std::move(d);
    });
    return instance().get();
}

const std::string& XDesktop::skipReason() { return reason(); }

bool XDesktop::start(std::string& error) {
    char dir[] = "/tmp/wendlow-hud-XXXXXX";
    if (!mkdtemp(dir)) {
        error = "no temporary folder";
        return false;
    }
    runtimeDir_ = dir;
    chmod(dir, 0700);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    // The shell ends Xvfb when our end of its input closes; the bus ends with the shell.
    const std::string script =
        "Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>&1 >/dev/null 2>&1 & x=$!; "
        "echo \"bus $DBUS_SESSION_BUS_ADDRESS\"; cat >/dev/null; kill $x; wait $x";
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        error = "no pipes";
        return false;
    }
    sessionPid_ = fork();
    if (sessionPid_ == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script.c_str(), nullptr);
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    sessionIn_ = toChild[1];
    FILE* stream = fdopen(fromChild[0], "r");
    char line[4096];
    while ((bus_.empty() || display_.empty()) && stream && fgets(line, sizeof line, stream)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.rfind("bus ", 0) == 0) bus_ = text.substr(4);
        else if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) display_ = ":" + text;
    }
    if (stream) fclose(stream);
    if (bus_.empty() || display_.empty()) {
        error = "Xvfb or the session bus did not start";
        return false;
    }
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
    wmPid_ = fork();
    if (wmPid_ == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execlp("openbox", "openbox", nullptr);
        _exit(127);
    }
    for (int i = 0; i < 300; ++i) {
        if (std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0) {
            usleep(300000);  // the window manager settles its bindings
            return true;
        }
        usleep(20000);
    }
    error = "openbox did not start";
    return false;
}

XDesktop::~XDesktop() {
    if (wmPid_ > 0) {
        kill(wmPid_, SIGTERM);
        reap(wmPid_);
    }
    if (sessionIn_ >= 0) close(sessionIn_);
    if (sessionPid_ > 0) reap(sessionPid_);
    std::error_code ec;
    if (!runtimeDir_.empty()) std::filesystem::remove_all(runtimeDir_, ec);
}

GuiApp::GuiApp(bool desktop) {
    if (desktop) {
        XDesktop* d = XDesktop::shared();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        if (d) setenv("DISPLAY", d->display().c_str(), 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (!getenv("XDG_RUNTIME_DIR") || !*getenv("XDG_RUNTIME_DIR")) {
        static std::string dir = [] {
            char d[] = "/tmp/wendlow-qt-XXXXXX";
            mkdtemp(d);
            chmod(d, 0700);
            return std::string(d);
        }();
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
    if (desktop) {
        // Observers and delayed tasks of the real indicator run on the Qt event loop.
        platform::MainQueue::install(std::make_shared<wendlow::QtMainQueue>());
        installed_ = true;
    }
}

GuiApp::~GuiApp() {
    if (installed_) {
        platform::MainQueue::install(std::make_shared<platform::ThreadMainQueue>());
        // The shortcut names read the keyboard map through a display connection of their own, kept
        // for the process; let it go while the test desktop still answers, or closing it after the
        // desktop has stopped ends the binary with X's I/O error.
        wendlow::Shortcut::setKeyboardLayout(nullptr);
    }
    app_.reset();
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout.count()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void spinFor(std::chrono::milliseconds d) {
    spinUntil([] { return false; }, d);
}

int runOnDisplay(const std::string& command) { return std::system(command.c_str()); }

int startOnDisplay(const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("sh", "sh", "-c", command.c_str(), nullptr);
        _exit(127);
    }
    return pid;
}

int waitChild(int pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path artifactsFolder() {
    auto p = std::filesystem::current_path() / "hud-artifacts";
    std::filesystem::create_directories(p);
    return p;
}

}  // namespace hudtest
