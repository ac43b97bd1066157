#pragma once

#include "app/UI/QtMainQueue.hpp"
#include "TestEnvironment.hpp"
#include "platform/MainQueue.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace wendlow::test {

// A widget test: its own HOME and XDG folders, an offscreen QApplication, and the Qt event
// loop as the process's main queue (store and notification observers run in pump()).
class QtTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<TestEnvironment>();
        env_->set("QT_QPA_PLATFORM", "offscreen");
        env_->set("TZ", "UTC");
        env_->set("XDG_RUNTIME_DIR", env_->root() / "runtime");
        std::filesystem::create_directories(env_->root() / "runtime");
        std::filesystem::permissions(env_->root() / "runtime", std::filesystem::perms::owner_all);
        ::tzset();
        static int argc = 1;
        static char name[] = "wendlow_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        platform::MainQueue::install(std::make_shared<QtMainQueue>());
    }
    void TearDown() override {
        pump();
        platform::MainQueue::install(nullptr);
        app_.reset();
        env_.reset();
        ::tzset();
    }

    // Runs the event loop until nothing is left to do (posted jobs, deferred deletes, timers at 0).
    static void pump() {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    // Presses and releases `k` on `w`.
    static void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, m);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, m);
        QApplication::sendEvent(w, &release);
        pump();
    }

    const std::filesystem::path& root() const { return env_->root(); }

    // Writes a picture of `w` to "screenshots/<name>.png" in the build folder.
    static std::filesystem::path screenshot(QWidget& w, const std::string& name) {
        const auto folder = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(folder);
        const auto file = folder / (name + ".png");
        w.grab().save(QString::fromStdString(file.string()));
        return file;
    }

    std::unique_ptr<TestEnvironment> env_;
    std::unique_ptr<QApplication> app_;
};

}  // namespace wendlow::test
