// The desktop application started as a user would, under the test desktop, with the local
// model set option on the bundled demo model and the model hub unreachable: the model is
// ready without a download, and a dictation lands in a GTK text field.

#include "DesktopSession.hpp"
#include "app/App/DebugCommandChannel.hpp"
#include "app/Support/Prefs.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace wendlow;
using desktoptest::Child;
using desktoptest::TestField;
namespace fs = std::filesystem;

namespace {

const fs::path demoModel = fs::path(WENDLOW_TEST_SOURCE_ROOT) / "models" / "demo-tdt-en";

// Waits until some line of `child` contains `text`.
bool waitForLine(Child& child, const std::string& text, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& line : child.lines())
            if (line.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string tail(Child& child) {
    std::string out;
    const auto all = child.lines();
    for (std::size_t i = all.size() > 40 ? all.size() - 40 : 0; i < all.size(); ++i) out += all[i] + "\n";
    return out;
}

class LocalModelDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktoptest::DesktopSession::shared()) GTEST_SKIP() << desktoptest::DesktopSession::skipReason();
        if (std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "espeak-ng or sox is not installed";
        ASSERT_TRUE(fs::exists(demoModel / "parakeet_vocab.json")) << demoModel;
        // The desktop's first start points HOME at its own folder: this test's folders again.
        env.set("HOME", env.root() / "home");
        env.set("XDG_CONFIG_HOME", env.root() / "config");
        env.set("XDG_DATA_HOME", env.root() / "data");
        env.set("XDG_STATE_HOME", env.root() / "state");
        env.set("XDG_CACHE_HOME", env.root() / "cache");
        platform::Defaults::reopenStandard();
        // Onboarding was done before, so the application starts straight into dictation.
        platform::Defaults::standard().set(Prefs::Key::hasOnboarded, true);
        // A silent capture device stands in for the microphone.
        fs::create_directories(env.root() / "home");
        std::ofstream(env.root() / "home" / ".asoundrc") << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";
        wav = env.root() / "take.wav";
        const std::string make = "espeak-ng -v en-us -w '" + wav.string() + "' 'old actor was always late'";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }

    test::TestEnvironment env;
    fs::path wav;
};

}  // namespace

TEST_F(LocalModelDesktop, TheDemoModelSetDictatesIntoATextField) {
    Child app({"env", "-u", "QT_QPA_PLATFORM", "-u", "WENDLOW_MODEL_DIR", "WENDLOW_DEBUG=1", "WENDLOW_SMOKE=1",
               "REGISTRY_URL=http://127.0.0.1:9", "MODEL_REGISTRY_URL=http://127.0.0.1:9", "sh", "-c",
               "exec \"$0\" --model-dir \"$1\" 2>&1", WENDLOW_EXECUTABLE, demoModel.string()});
    ASSERT_TRUE(waitForLine(app, "debug commands on", std::chrono::seconds(60))) << tail(app);
    ASSERT_TRUE(waitForLine(app, "Parakeet v2 ready", std::chrono::seconds(120))) << tail(app);
    // Nothing was downloaded: the model cache stays empty.
    EXPECT_FALSE(fs::exists(env.root() / "data" / "Ostrel" / "Models" / "parakeet-tdt-0.6b-v2"));

    TestField field;
    field.focus("plain");
    const auto socket = DebugCommandChannel::defaultSocket();
    ASSERT_TRUE(socket.has_value());
    ASSERT_TRUE(DebugCommandChannel::send(*socket, "dictate:" + wav.string()));
    bool typed = false;
    std::string last;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!typed && std::chrono::steady_clock::now() < deadline) {
        for (const auto& line : field.process().lines()) {
            if (line.rfind("text plain ", 0) != 0) continue;
            last = line;
            if (line.find("was always") != std::string::npos) typed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(typed) << "field: " << last << "\napplication:\n" << tail(app);
    // The cleaned text, as the pipeline writes it: a capital first letter.
    EXPECT_EQ(last.rfind("text plain O", 0), 0u) << last;
}
