// The whole application on a desktop whose microphone is a sound server (a private PulseAudio
// daemon, or PipeWire's pulse server, its default source the monitor of a null sink): the trigger
// key is held with XTest, a sentence is spoken into the server just after the key goes down, the
// key is let go, and the words land in a GTK text field. The sentence's first word is in the take
// only when the take holds the audio from the key press on.
//
// Wendlow runs as users run it, on the accessibility bus (its own toolkit then answers that bus
// on its main thread alone); one run keeps it off the bus.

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

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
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

// Holds or lets go of a key through XTest, as a keyboard would.
void key(KeySym sym, bool down) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const KeyCode code = XKeysymToKeycode(d, sym);
    ASSERT_NE(code, 0);
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

void rightAlt(bool down) { key(XK_Alt_R, down); }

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

// ---- on the accessibility bus ----

namespace {

enum class SoundServer { pulseAudio, pipeWire };

// A whole take is every word of the sentence, the first one included, with at most one of them
// heard otherwise (the demo model now and then mishears a word).
bool heardWhole(const std::string& take) {
    const auto spoken = words(spokenSentence);
    const auto heard = words(take);
    if (heard.size() != spoken.size() || heard.front() != spoken.front()) return false;
    std::size_t otherwise = 0;
    for (std::size_t i = 0; i < spoken.size(); ++i) otherwise += heard[i] != spoken[i];
    return otherwise <= 1;
}

// The milliseconds of the newest "stage=NAME ms=..." line after line `from`; absent without one.
std::optional<double> stageMs(Child& app, const std::string& stage, std::size_t from = 0) {
    const auto all = app.lines();
    const std::string tag = "stage=" + stage + " ms=";
    std::optional<double> out;
    for (std::size_t i = from; i < all.size(); ++i)
        if (const auto at = all[i].find(tag); at != std::string::npos) out = std::stod(all[i].substr(at + tag.size()));
    return out;
}

// An application on the accessibility bus (embedded in the desktop like any toolkit's) that
// answers every call at once with an error, or, while silent, never answers at all: a hung
// application, which the desktop still lists.
class ScriptedPeer {
public:
    ScriptedPeer() {
        GError* error = nullptr;
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!session) {
            fail(error);
            return;
        }
        GVariant* address = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                        "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        g_object_unref(session);
        if (!address) {
            fail(error);
            return;
        }
        const gchar* text = nullptr;
        g_variant_get(address, "(&s)", &text);
        bus_ = g_dbus_connection_new_for_address_sync(
            text, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_variant_unref(address);
        if (!bus_) {
            fail(error);
            return;
        }
        filter_ = g_dbus_connection_add_filter(bus_, &ScriptedPeer::filter, this, nullptr);
        GVariant* embedded = g_dbus_connection_call_sync(
            bus_, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Socket", "Embed",
            g_variant_new("((so))", g_dbus_connection_get_unique_name(bus_), "/org/a11y/atspi/accessible/root"),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!embedded) {
            fail(error);
            return;
        }
        g_variant_unref(embedded);
    }
    ~ScriptedPeer() {
        if (!bus_) return;
        g_dbus_connection_remove_filter(bus_, filter_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    const std::string& problem() const { return problem_; }
    void setSilent(bool silent) { silent_ = silent; }
    // Calls that reached it while it was silent.
    int unanswered() const { return unanswered_; }

private:
    void fail(GError* error) {
        problem_ = error ? error->message : "no accessibility bus";
        if (error) g_error_free(error);
    }
    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        auto* self = static_cast<ScriptedPeer*>(data);
        if (self->silent_) {
            ++self->unanswered_;
        } else {
            GDBusMessage* reply =
                g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.UnknownMethod", "scripted peer");
            g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
            g_object_unref(reply);
        }
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* bus_ = nullptr;
    guint filter_ = 0;
    std::string problem_;
    std::atomic<bool> silent_{false};
    std::atomic<int> unanswered_{0};
};

// One desktop for a suite: the sound server, the sentence, a GTK field to type into, a scripted
// application that is asked before it (and can be made to stop answering), and Wendlow on the
// accessibility bus with Right Alt as its trigger.
struct Road {
    test::TestEnvironment env;
    std::unique_ptr<PulseServer> server;
    fs::path wav;
    std::unique_ptr<ScriptedPeer> bystander;
    std::unique_ptr<TestField> field;
    std::unique_ptr<Child> app;
    std::string problem;

    // Starts Wendlow in `mode` ("hold" or "toggle"), then the field, as a user's session starts
    // Wendlow before the applications it types into (so that the bus lists Wendlow's own
    // application before the field's); false with the reason in `problem`.
    bool startApp(const std::string& mode) {
        field.reset();
        app.reset();
        platform::Defaults::standard().set(Prefs::Key::triggerMode, mode);
        app = std::make_unique<Child>(std::vector<std::string>{
            "env", "-u", "QT_QPA_PLATFORM", "-u", "WENDLOW_MODEL_DIR", "-u", "WENDLOW_AUDIO_INPUT", "WENDLOW_DEBUG=1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "REGISTRY_URL=http://127.0.0.1:9",
            "MODEL_REGISTRY_URL=http://127.0.0.1:9", "sh", "-c", "exec \"$0\" --model-dir \"$1\" 2>&1",
            WENDLOW_EXECUTABLE, demoModelSet.string()});
        if (!logHas(*app, "Parakeet v2 ready", 120s) || !logHas(*app, "hotkey: Right Alt", 30s)) {
            problem = "Wendlow did not start:\n" + lastLines(*app);
            return false;
        }
        field = std::make_unique<TestField>();
        // Focused once: a field that takes the focus selects its text, which a take would replace.
        field->focus("plain");
        return true;
    }

    std::string fieldText() {
        const std::string prefix = "text plain ";
        std::string text;
        for (const auto& line : field->process().lines())
            if (line.rfind(prefix, 0) == 0) text = line.substr(prefix.size());
        return text;
    }

    // Waits for the field to change from `before`; what the take added.
    std::optional<std::string> waitForTake(const std::string& before) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::string text;
        while ((text = fieldText()) == before && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        if (text == before) return std::nullopt;
        return text.rfind(before, 0) == 0 ? text.substr(before.size()) : text;
    }

    // The user speaks the sentence 50 ms after `keyDown`; returns once it has been played.
    bool speakAfter(std::chrono::steady_clock::time_point keyDown) {
        std::this_thread::sleep_until(keyDown + 50ms);
        return PulseServer::wait(server->play(wav));
    }
};

// How one take is given: the keys around the sentence.
enum class Gesture { hold, doubleTap, toggle };

struct TakeResult {
    std::optional<std::string> typed;  // absent when nothing reached the field
    std::optional<double> micStartMs;  // from the key event to the record stream started
    std::optional<double> firstAudioMs;
    std::optional<double> releaseToField;
    std::optional<double> insertAx;
};

TakeResult giveTake(Road& road, Gesture gesture) {
    const std::size_t from = road.app->lines().size();
    const std::string before = road.fieldText();
    auto down = std::chrono::steady_clock::now();
    rightAlt(true);
    if (gesture != Gesture::hold) {
        std::this_thread::sleep_for(60ms);
        rightAlt(false);
    }
    if (gesture == Gesture::doubleTap) {
        // The second tap comes well within the lock's window and locks the take.
        std::this_thread::sleep_for(100ms);
        down = std::chrono::steady_clock::now();
        rightAlt(true);
        std::this_thread::sleep_for(60ms);
        rightAlt(false);
    }
    EXPECT_TRUE(road.speakAfter(down));
    std::this_thread::sleep_for(300ms);
    if (gesture == Gesture::hold) {
        rightAlt(false);
    } else {
        rightAlt(true);  // a locked or toggled take ends with the next press
        std::this_thread::sleep_for(60ms);
        rightAlt(false);
    }
    TakeResult out;
    out.typed = road.waitForTake(before);
    out.micStartMs = stageMs(*road.app, "mic.start", from);
    out.firstAudioMs = stageMs(*road.app, "mic.first_audio", from);
    out.releaseToField = stageMs(*road.app, "total.release_to_insert", from);
    out.insertAx = stageMs(*road.app, "insert.ax", from);
    return out;
}

// Gives takes until one is heard whole (the demo model now and then mishears a word of a good
// take; a take that lost its start is never whole); the last one.
TakeResult wholeTake(Road& road, Gesture gesture) {
    TakeResult result;
    for (int attempt = 0; attempt < desktoptest::takeAttempts; ++attempt) {
        result = giveTake(road, gesture);
        std::printf("[ take     ] mic.start=%.1f ms first_audio=%.1f ms release_to_field=%.1f ms insert.ax=%.1f ms: %s\n",
                    result.micStartMs.value_or(-1), result.firstAudioMs.value_or(-1), result.releaseToField.value_or(-1),
                    result.insertAx.value_or(-1), result.typed.value_or("(nothing)").c_str());
        if (std::getenv("WENDLOW_TEST_TAKE_LOG"))
            for (const auto& line : road.app->lines()) std::printf("[ app      ] %s\n", line.c_str());
        if (!result.typed || heardWhole(*result.typed)) break;
    }
    return result;
}

// The record stream starts well before the accessibility bus could have kept the press waiting:
// one call that waits out its time-out takes 300 ms.
constexpr double streamStartBoundMs = 150;

template <SoundServer Server>
class MainRoad : public ::testing::Test {
protected:
    static std::unique_ptr<Road>& road() {
        static std::unique_ptr<Road> shared;
        return shared;
    }
    static void TearDownTestSuite() { road().reset(); }

    void SetUp() override {
        if (!desktoptest::DesktopSession::shared()) {
            if (std::getenv("CI")) FAIL() << desktoptest::DesktopSession::skipReason();
            GTEST_SKIP() << desktoptest::DesktopSession::skipReason();
        }
        if (road() && !road()->problem.empty()) FAIL() << road()->problem;
        if (road()) return;
        auto r = std::make_unique<Road>();
        if (Server == SoundServer::pulseAudio) WENDLOW_START_PULSE(r->server);
        else WENDLOW_START_PIPEWIRE(r->server);
        ASSERT_TRUE(fs::exists(demoModelSet / "parakeet_vocab.json")) << demoModelSet;
        platform::Defaults::standard().set(Prefs::Key::hasOnboarded, true);
        platform::Defaults::standard().set(Prefs::Key::trigger, std::string("custom"));
        platform::Defaults::standard().set(Prefs::Key::doubleTapLock, true);
        Shortcut::setStored(Shortcut{platform::keys::kRightOption, 0, true});
        r->wav = r->env.root() / "spokenSentence.wav";
        const std::string make = "espeak-ng -v en-us -w '" + r->wav.string() + "' '" + spokenSentence + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        // The bystander joins the bus first, so that a walk over the applications meets it first.
        r->bystander = std::make_unique<ScriptedPeer>();
        ASSERT_EQ(r->bystander->problem(), "");
        road() = std::move(r);
        if (!road()->startApp("hold")) FAIL() << road()->problem;
    }
    Road& the() { return *road(); }
};

using OnPulseAudio = MainRoad<SoundServer::pulseAudio>;
using OnPipeWire = MainRoad<SoundServer::pipeWire>;

void holdingTypesTheWholeSentence(Road& road) {
    const auto take = wholeTake(road, Gesture::hold);
    ASSERT_TRUE(take.typed) << "nothing typed\n" << lastLines(*road.app);
    EXPECT_TRUE(heardWhole(*take.typed)) << "typed: " << *take.typed << "\n" << lastLines(*road.app);
    ASSERT_TRUE(take.micStartMs) << lastLines(*road.app);
    EXPECT_LE(*take.micStartMs, streamStartBoundMs) << lastLines(*road.app);
    // The microphone closed with the take.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(road.server->pactl({"list", "short", "source-outputs"}).value_or("?"), "");
}

void aDoubleTapLocksTheTake(Road& road) {
    const auto take = wholeTake(road, Gesture::doubleTap);
    ASSERT_TRUE(take.typed) << "nothing typed\n" << lastLines(*road.app);
    EXPECT_TRUE(heardWhole(*take.typed)) << "typed: " << *take.typed << "\n" << lastLines(*road.app);
}

void escapeCancelsWithNothingTyped(Road& road) {
    const std::string before = road.fieldText();
    const std::size_t from = road.app->lines().size();
    const auto down = std::chrono::steady_clock::now();
    rightAlt(true);
    EXPECT_TRUE(road.speakAfter(down));
    key(XK_Escape, true);
    key(XK_Escape, false);
    rightAlt(false);
    // Each line of this take: "cancelled", and nothing inserted.
    auto since = [&] {
        const auto all = road.app->lines();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    };
    auto cancelled = [&] {
        for (const auto& line : since())
            if (line.find("cancelled") != std::string::npos) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!cancelled() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(cancelled()) << lastLines(*road.app);
    for (const auto& line : since()) EXPECT_EQ(line.find("inserted via"), std::string::npos) << line;
    // The next take types its own words alone: nothing of the cancelled one came before them.
    const auto next = wholeTake(road, Gesture::hold);
    ASSERT_TRUE(next.typed) << lastLines(*road.app);
    EXPECT_TRUE(heardWhole(*next.typed)) << "typed: " << *next.typed;
    EXPECT_EQ(road.fieldText(), before + *next.typed);
}

// An application on the bus that stops answering (a hung process): the press does not wait for
// it, the take is whole, and the text arrives in the take's normal time.
void aPeerThatNeverAnswersCostsTheTakeNothing(Road& road) {
    road.bystander->setSilent(true);
    const auto take = wholeTake(road, Gesture::hold);
    road.bystander->setSilent(false);
    ASSERT_TRUE(take.typed) << "nothing typed\n" << lastLines(*road.app);
    EXPECT_TRUE(heardWhole(*take.typed)) << "typed: " << *take.typed << "\n" << lastLines(*road.app);
    EXPECT_GE(road.bystander->unanswered(), 1) << "the peer was never asked";
    ASSERT_TRUE(take.micStartMs) << lastLines(*road.app);
    EXPECT_LE(*take.micStartMs, streamStartBoundMs) << lastLines(*road.app);
    // The text is in the field in a take's normal time (recognition, and a paste when the
    // field's own answers come late on a loaded machine: well under a second), not after a
    // time-out for every question the insertion has.
    ASSERT_TRUE(take.releaseToField) << lastLines(*road.app);
    EXPECT_LT(*take.releaseToField, 1000.0) << "the take waited on the peer\n" << lastLines(*road.app);
}

void theToggleTypesTheWholeSentence(Road& road) {
    ASSERT_TRUE(road.startApp("toggle")) << road.problem;
    const auto take = wholeTake(road, Gesture::toggle);
    ASSERT_TRUE(take.typed) << "nothing typed\n" << lastLines(*road.app);
    EXPECT_TRUE(heardWhole(*take.typed)) << "typed: " << *take.typed << "\n" << lastLines(*road.app);
}

// One test per sound server, so that the server, the field and Wendlow start once for all of
// these takes.
void theMainRoad(Road& road) {
    {
        SCOPED_TRACE("holding the trigger");
        holdingTypesTheWholeSentence(road);
    }
    {
        SCOPED_TRACE("the double-tap lock");
        aDoubleTapLocksTheTake(road);
    }
    {
        SCOPED_TRACE("Escape");
        escapeCancelsWithNothingTyped(road);
    }
    {
        SCOPED_TRACE("a peer that never answers");
        aPeerThatNeverAnswersCostsTheTakeNothing(road);
    }
    {
        SCOPED_TRACE("the toggle (last: Wendlow starts again for it)");
        theToggleTypesTheWholeSentence(road);
    }
}

}  // namespace

TEST_F(OnPulseAudio, HoldDoubleTapEscapeAHungPeerAndToggleTypeEveryWordOnTheBus) { theMainRoad(the()); }
TEST_F(OnPipeWire, HoldDoubleTapEscapeAHungPeerAndToggleTypeEveryWordOnTheBus) { theMainRoad(the()); }
