#pragma once

// Qt for the indicator's widget tests: an application on the offscreen platform, or on a
// private X display (Xvfb) with a window manager (openbox) for focus and drag tests.

#include <QApplication>
#include <QRect>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hudtest {

// A private X desktop, started on first use and kept for the test binary: Xvfb inside its
// own session bus, and openbox. DISPLAY and DBUS_SESSION_BUS_ADDRESS point at it while a
// GuiApp on "xcb" runs.
class XDesktop {
public:
    static XDesktop* shared();  // nullptr when it cannot start (see skipReason())
    static const std::string& skipReason();
    const std::string& display() const { return display_; }
    const std::string& bus() const { return bus_; }
    ~XDesktop();

private:
    XDesktop() = default;
    bool start(std::string& error);
    std::string display_, bus_, runtimeDir_;
    int sessionPid_ = -1, sessionIn_ = -1, wmPid_ = -1;
};

// One QApplication for the duration of a test.
class GuiApp {
public:
    explicit GuiApp(bool desktop);
    ~GuiApp();
    QApplication& app() { return *app_; }

private:
    int argc_ = 1;
    char name_[16] = "wendlow_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    bool installed_ = false;
};

// Processes events until `done` holds or `timeout` has passed (real time); returns `done()`.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
void spinFor(std::chrono::milliseconds d);

// Runs a shell command line on the test display and waits for it; returns its exit status.
int runOnDisplay(const std::string& command);
// Starts a shell command line in the background; returns its pid (wait with waitChild).
int startOnDisplay(const std::string& command);
int waitChild(int pid);

// The rectangles of an X window's bounding shape as the server holds them (what is drawn
// and takes clicks); one rectangle of the whole window when it is not shaped.
std::vector<QRect> boundingShape(unsigned long window);

// The build folder's place for test artefacts ("<cwd>/hud-artifacts").
std::filesystem::path artifactsFolder();

}  // namespace hudtest

#define HUD_REQUIRE_DESKTOP()                                                \
    do {                                                                     \
        if (!::hudtest::XDesktop::shared())                                  \
            GTEST_SKIP() << ::hudtest::XDesktop::skipReason();               \
    } while (0)
