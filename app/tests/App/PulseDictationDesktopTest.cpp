// The whole application on a desktop whose microphone is a sound server (a private PulseAudio
// daemon, its default source the monitor of a null sink): the trigger key is held with XTest,
// a sentence is spoken into the server at the same moment, the key is let go, and the words
// land in a GTK text field. The sentence's first word is in the take only when the take
// holds the audio from the key press on.

#include "DesktopSession.hpp"
#include "PulseServer.hpp"
#include "app/Capture/Shortcut.hpp"
#include "app/Support/Prefs.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Defaults.hpp"
#include "platform/Keys/KeyCodes.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace wendlow;
using desktoptest::Child;
using desktoptest::PulseServer;
using desktoptest::TestField;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path demoModelSet = fs::path(WENDLOW_TEST_SOURCE_ROOT) / "models" / "demo-tdt-en";
constexpr const char* spokenSentence = "Please send the report to the office before noon";

bool logHas(Child& child, const std::string& text, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& line : child.lines())
            if (line.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::string lastLines(Child& child) {
    std::string out;
    const auto all = child.lines();
    for (std::size_t i = all.size() > 40 ? all.size() - 40 : 0; i < all.size(); ++i) out += all[i] + "\n";
    return out;
}

// The words of a text, lower case, without punctuation.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (const unsigned char c : text + " ") {
        if (std::isalnum(c)) word += static_cast<char>(std::tolower(c));
        else if (std::isspace(c) && !word.empty()) out.push_back(std::exchange(word, {}));
    }
    return out;
}

// Holds or lets go of Right Alt through XTest, as a keyboard would.
void rightAlt(bool down) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const KeyCode code = XKeysymToKeycode(d, XK_Alt_R);
    ASSERT_NE(code, 0);
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

}  // namespace

TEST(PulseDictationDesktop, HoldingTheTriggerAndSpeakingAtOnceTypesTheWholeSentence) {
    if (!desktoptest::DesktopSession::shared()) {
        if (std::getenv("CI")) FAIL() << desktoptest::DesktopSession::skipReason();
        GTEST_SKIP() << desktoptest::DesktopSession::skipReason();
    }
    std::unique_ptr<PulseServer> server;
    WENDLOW_START_PULSE(server);
    ASSERT_TRUE(fs::exists(demoModelSet / "parakeet_vocab.json")) << demoModelSet;

    test::TestEnvironment env;
    platform::Defaults::standard().set(Prefs::Key::hasOnboarded, true);
    platform::Defaults::standard().set(Prefs::Key::trigger, std::string("custom"));
    Shortcut::setStored(Shortcut{platform::keys::kRightOption, 0, true});
    const fs::path wav = env.root() / "spokenSentence.wav";
    const std::string make = "espeak-ng -v en-us -w '" + wav.string() + "' '" + spokenSentence + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);

    Child app({"env", "-u", "QT_QPA_PLATFORM", "-u", "WENDLOW_MODEL_DIR", "-u", "WENDLOW_AUDIO_INPUT",
               "WENDLOW_DEBUG=1", "REGISTRY_URL=http://127.0.0.1:9", "MODEL_REGISTRY_URL=http://127.0.0.1:9", "sh",
               "-c", "exec \"$0\" --model-dir \"$1\" 2>&1", WENDLOW_EXECUTABLE, demoModelSet.string()});
    ASSERT_TRUE(logHas(app, "Parakeet v2 ready", 120s)) << lastLines(app);
    ASSERT_TRUE(logHas(app, "hotkey: Right Alt", 30s)) << lastLines(app);
    EXPECT_TRUE(logHas(app, "audio input: sound server at unix:", 5s)) << lastLines(app);
    // Nothing records while no take runs.
    EXPECT_EQ(server->pactl({"list", "short", "source-outputs"}).value_or("?"), "");

    TestField field;
    field.focus("plain");
    const std::string prefix = "text plain ";
    auto fieldText = [&] {
        std::string text;
        for (const auto& line : field.process().lines())
            if (line.rfind(prefix, 0) == 0) text = line.substr(prefix.size());
        return text;
    };
    // A take is heard whole when it has every word of the sentence, the first one included, with at
    // most one of them heard otherwise: the demo model now and then mishears a word ("noon"), and a
    // fresh take of the same sentence is then tried. A take that lost its start has fewer words.
    const auto spoken = words(spokenSentence);
    auto heardWhole = [&](const std::string& take) {
        const auto heard = words(take);
        if (heard.size() != spoken.size() || heard.front() != spoken.front()) return false;
        std::size_t otherwise = 0;
        for (std::size_t i = 0; i < spoken.size(); ++i) otherwise += heard[i] != spoken[i];
        return otherwise <= 1;
    };
    std::string text, take;
    for (int attempt = 0; attempt < desktoptest::takeAttempts && !heardWhole(take); ++attempt) {
        const std::string before = fieldText();
        rightAlt(true);
        const int speaker = server->play(wav);  // the user speaks as the key goes down
        ASSERT_TRUE(PulseServer::wait(speaker));
        std::this_thread::sleep_for(300ms);
        rightAlt(false);
        // Each take adds its text to the field; wait for this one's.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while ((text = fieldText()) == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_NE(text, before) << "application:\n" << lastLines(app);
        take = text.rfind(before, 0) == 0 ? text.substr(before.size()) : text;
    }
    // Every word, the first one included.
    EXPECT_TRUE(heardWhole(take)) << "field: " << text << "\napplication:\n" << lastLines(app);
    // The microphone closed with the take.
    EXPECT_TRUE(logHas(app, "listening", 1s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server->pactl({"list", "short", "source-outputs"}).value_or("?"), "");
}
