#pragma once

// A private desktop for the tests of the X11 and AT-SPI back-ends: Xvfb and a session bus
// (dbus-run-session), started on first use and kept for the whole test binary. The process
// environment then points DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR at them.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace desktoptest {

class DesktopSession {
public:
    // The running session, or nullptr when it can't be started (see skipReason()).
    static DesktopSession* shared();
    static const std::string& skipReason();
    const std::string& display() const { return display_; }

    ~DesktopSession();

private:
    DesktopSession() = default;
    bool start(std::string& error);

    std::string display_;
    std::string runtimeDir_;
    int pid_ = -1;
    int stdinFd_ = -1;
};

// A child process whose standard output is read line by line.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return pid_; }
    void send(const std::string& line);
    // Waits for the next unread line that starts with `prefix` (earlier lines without it are
    // skipped); absent at the timeout.
    std::optional<std::string> waitFor(const std::string& prefix,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Every line so far.
    std::vector<std::string> lines();

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::size_t cursor_ = 0;
    bool closed_ = false;
};

// The GTK window of platform_test_field: a plain field and a password field. Waits until
// it is shown and focused.
class TestField {
public:
    // Without accessibility the field starts faster (for tests that only send keys).
    // `arguments` follow the window title (see the fixture, e.g. "terminal" and a class).
    explicit TestField(bool accessible = true, const std::vector<std::string>& arguments = {});
    Child& process() { return child_; }
    int pid() const { return child_.pid(); }
    // Focuses "plain" or "secret" (the window takes the X input focus).
    void focus(const std::string& field);
    // Waits until the field reports exactly this text.
    bool waitForText(const std::string& field, const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    unsigned long windowId() const { return window_; }

private:
    Child child_;
    unsigned long window_ = 0;
};

}  // namespace desktoptest

#define WENDLOW_REQUIRE_DESKTOP()                                                       \
    do {                                                                                \
        if (!::desktoptest::DesktopSession::shared())                                   \
            GTEST_SKIP() << ::desktoptest::DesktopSession::skipReason();                \
    } while (0)
