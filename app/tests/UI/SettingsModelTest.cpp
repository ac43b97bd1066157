#include "app/UI/SettingsModel.hpp"
#include "app/Capture/AudioRecorder.hpp"
#include "app/HUD/HUDContent.hpp"

#include "app/Support/Notifications.hpp"
#include "TestEnvironment.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace wendlow;
using platform::ScriptedAudioInput;

namespace {

struct FakeLoginItem : LoginItem {
    bool on = false;
    bool refuse = false;
    int registers = 0, unregisters = 0;
    bool enabled() const override { return on; }
    bool registerItem() override {
        ++registers;
        if (refuse) return false;
        on = true;
        return true;
    }
    bool unregisterItem() override {
        ++unregisters;
        if (refuse) return false;
        on = false;
        return true;
    }
};

class SettingsModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        input->setDevices({ScriptedAudioInput::makeDevice("BuiltInMicrophoneDevice", "MacBook Pro Microphone", 48000, 1,
                                                          true),
                           ScriptedAudioInput::makeDevice("usb-0a:12:Yeti", "Yeti", 48000, 2),
                           ScriptedAudioInput::makeDevice("bluez_input.AA_BB", "AirPods", 16000, 1)},
                          "usb-0a:12:Yeti");
        sub = center.addObserver(wendlowTriggerChanged, [this](const platform::Notification&) { ++triggerPosts; });
    }
    std::unique_ptr<SettingsModel> make() {
        SettingsModel::Services s;
        s.input = input;
        s.loginItem = login;
        s.pasteboard = pasteboard;
        s.report = [](AppState&) { return std::string("Wendlow diagnostics"); };
        s.clock = clock;
        s.main = &main;
        s.center = &center;
        return std::make_unique<SettingsModel>(state, s);
    }

    test::TestEnvironment env;
    platform::ManualMainQueue main;
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    platform::NotificationCenter center{&main};
    AppState state{&main};
    std::shared_ptr<ScriptedAudioInput> input = std::make_shared<ScriptedAudioInput>();
    std::shared_ptr<FakeLoginItem> login = std::make_shared<FakeLoginItem>();
    std::shared_ptr<platform::MemoryPasteboard> pasteboard = std::make_shared<platform::MemoryPasteboard>();
    platform::Subscription sub;
    int triggerPosts = 0;
};

TEST_F(SettingsModelTest, EveryPreferenceReadsItsDefaultAndTakesAChange) {
    struct BoolCase {
        const char* key;
        bool fallback;
    };
    for (const auto& c : {BoolCase{Prefs::Key::showPreview, true}, BoolCase{Prefs::Key::showMenuBarIcon, true},
                          BoolCase{Prefs::Key::leadingSpace, false}, BoolCase{Prefs::Key::keepRecordings, false},
                          BoolCase{Prefs::Key::doubleTapLock, true}}) {
        EXPECT_EQ(SettingsModel::boolean(c.key), c.fallback) << c.key;
        SettingsModel::set(c.key, !c.fallback);
        EXPECT_EQ(platform::Defaults::standard().storedObject(c.key), nlohmann::json(!c.fallback)) << c.key;
        EXPECT_EQ(SettingsModel::boolean(c.key), !c.fallback) << c.key;
    }
    struct TextCase {
        const char* key;
        const char* fallback;
        const char* other;
    };
    for (const auto& c : {TextCase{Prefs::Key::trigger, "fn", "custom"},
                          TextCase{Prefs::Key::hudPosition, "bottomCenter", "topLeft"},
                          TextCase{Prefs::Key::accent, "purple", "amber"}, TextCase{Prefs::Key::pillLook, "black", "glass"},
                          TextCase{Prefs::Key::pillShadow, "soft", "none"}, TextCase{Prefs::Key::insertion, "auto", "paste"},
                          TextCase{Prefs::Key::triggerMode, "hold", "toggle"},
                          TextCase{Prefs::Key::inputDeviceUID, "", "system"}}) {
        EXPECT_EQ(SettingsModel::text(c.key), c.fallback) << c.key;
        SettingsModel::set(c.key, std::string(c.other));
        EXPECT_EQ(SettingsModel::text(c.key), c.other) << c.key;
    }
    EXPECT_EQ(SettingsModel::integer(Prefs::Key::recordingDays), 7);
    SettingsModel::set(Prefs::Key::recordingDays, 0LL);
    EXPECT_EQ(SettingsModel::integer(Prefs::Key::recordingDays), 0);
    // The typed readers of the rest of the application see the page's writes.
    EXPECT_EQ(Prefs::insertion(), Prefs::Insertion::paste);
    EXPECT_EQ(Prefs::triggerMode(), Prefs::TriggerMode::toggle);
    EXPECT_EQ(Prefs::hudPosition(), Prefs::HUDPosition::topLeft);
}

TEST_F(SettingsModelTest, ATriggerChangeIsPostedOnceAndOpeningPostsNothing) {
    auto model = make();
    main.drain();
    EXPECT_EQ(triggerPosts, 0);
    model->setTrigger("custom");
    model->setTrigger("custom");
    main.drain();
    EXPECT_EQ(triggerPosts, 1);
    EXPECT_EQ(Prefs::trigger(), Prefs::Trigger::custom);
    model->setTrigger("fn");
    main.drain();
    EXPECT_EQ(triggerPosts, 2);
}

TEST_F(SettingsModelTest, InputRowsListExternalDevicesAndKeepADisconnectedChoiceVisible) {
    auto model = make();
    using Row = SettingsModel::InputRow;
    const std::vector<Row> base = {{"MacBook Pro Microphone (recommended)", ""},
                                   {"Whatever the computer is using \u00B7 now Yeti", "system"},
                                   {"Yeti", "usb-0a:12:Yeti"},
                                   {"AirPods", "bluez_input.AA_BB"}};
    EXPECT_EQ(model->inputRows(), base);

    SettingsModel::set(Prefs::Key::inputDeviceUID, std::string("AppleUSBAudioEngine:Vendor:Desk Mic:1234:1"));
    auto rows = model->inputRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.back(), (Row{"Desk Mic \u2014 not connected, using the built-in mic",
                                "AppleUSBAudioEngine:Vendor:Desk Mic:1234:1"}));
    // The stored choice stays in the defaults.
    EXPECT_EQ(SettingsModel::text(Prefs::Key::inputDeviceUID), "AppleUSBAudioEngine:Vendor:Desk Mic:1234:1");

    // A connected built-in device adds no stale row.
    SettingsModel::set(Prefs::Key::inputDeviceUID, std::string("BuiltInMicrophoneDevice"));
    EXPECT_EQ(model->inputRows(), base);

    // The list follows devices being plugged in and removed.
    input->removeDevice("usb-0a:12:Yeti");
    model->refreshDevices();
    rows = model->inputRows();
    EXPECT_EQ(rows[1].label, "Whatever the computer is using");
    EXPECT_EQ(rows.size(), 3u);

    // No device at all: the row says so rather than naming a microphone that is not there.
    input->setDevices({}, std::nullopt);
    model->refreshDevices();
    EXPECT_EQ(model->inputRows().front().label, "No microphone found");
    EXPECT_EQ(model->inputRows()[1].label, "Whatever the computer is using");
}

// Only devices that can record and that have an identifier to store are offered or opened; the
// built-in microphone is the machine's own input, not a built-in speaker.
TEST_F(SettingsModelTest, DevicesWithoutAnInputOrAnIdentifierAreNotOffered) {
    auto speaker = ScriptedAudioInput::makeDevice("BuiltInSpeakerDevice", "MacBook Pro Speakers", 48000, 1, true);
    speaker.inputChannels = 0;
    auto hdmi = ScriptedAudioInput::makeDevice("hdmi:0", "HDMI", 48000, 2);
    hdmi.inputChannels = 0;
    auto nameless = ScriptedAudioInput::makeDevice("x", "Loopback", 48000, 2);
    nameless.uid.clear();
    input->setDevices({speaker, hdmi, nameless, ScriptedAudioInput::makeDevice("usb-0a:12:Yeti", "Yeti", 48000, 2)},
                      std::nullopt);
    auto model = make();
    ASSERT_EQ(model->devices().size(), 1u);
    EXPECT_EQ(model->devices()[0].uid, "usb-0a:12:Yeti");
    EXPECT_FALSE(SettingsDevices::builtIn(*input));
    EXPECT_FALSE(SettingsDevices::resolve(*input, ""));
    EXPECT_EQ(SettingsDevices::resolve(*input, "usb-0a:12:Yeti")->name, "Yeti");
    using Row = SettingsModel::InputRow;
    EXPECT_EQ(model->inputRows(), (std::vector<Row>{{"Built-in microphone", ""},
                                                    {"Whatever the computer is using", "system"},
                                                    {"Yeti", "usb-0a:12:Yeti"}}));
    // A default device without an identifier is not named either.
    input->setDevices({nameless, speaker}, std::string(""));
    EXPECT_FALSE(SettingsDevices::defaultInput(*input));
}

// A machine without a built-in microphone whose sound server's default is a sink's monitor (a
// desktop, a virtual machine): the first row records from that default and names it as the
// server does, never as a built-in microphone.
TEST_F(SettingsModelTest, WithoutABuiltInMicrophoneTheFirstRowNamesTheDeviceTheTakeUses) {
    input->setDevices({ScriptedAudioInput::makeDevice("pulse:vsink.monitor", "Monitor of Virtual-Microphone", 48000, 1),
                       ScriptedAudioInput::makeDevice("pulse:usb", "Yeti", 48000, 2)},
                      "pulse:vsink.monitor");
    auto model = make();
    using Row = SettingsModel::InputRow;
    EXPECT_EQ(model->inputRows(),
              (std::vector<Row>{{"Monitor of Virtual-Microphone (no built-in microphone)", ""},
                                {"Whatever the computer is using \u00B7 now Monitor of Virtual-Microphone", "system"},
                                {"Monitor of Virtual-Microphone", "pulse:vsink.monitor"},
                                {"Yeti", "pulse:usb"}}));
    EXPECT_EQ(AudioRecorder::shownInputName(*input), "Monitor of Virtual-Microphone");
    // The default moves: the row follows it.
    input->setDevices({ScriptedAudioInput::makeDevice("pulse:vsink.monitor", "Monitor of Virtual-Microphone", 48000, 1),
                       ScriptedAudioInput::makeDevice("pulse:usb", "Yeti", 48000, 2)},
                      "pulse:usb");
    model->refreshDevices();
    EXPECT_EQ(model->inputRows().front(), (Row{"Yeti (no built-in microphone)", ""}));
}

// PortAudio's ALSA road lists the sound system's routing ("default", "pulse") as devices; the
// system row names no alias as the device in use, and the silent pill calls the same device
// by the row the user has chosen.
TEST_F(SettingsModelTest, ARoutingAliasIsNotNamedAsTheMicrophoneInUse) {
    input->setDevices({ScriptedAudioInput::makeDevice("default", "default", 48000, 2),
                       ScriptedAudioInput::makeDevice("pulse", "pulse", 48000, 2)},
                      "default");
    auto model = make();
    const auto rows = model->inputRows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Built-in microphone");
    EXPECT_EQ(rows[1].label, "Whatever the computer is using");
    EXPECT_EQ(AudioRecorder::shownInputName(*input), "the built-in microphone");
    EXPECT_EQ(HUDContent::silentText(AudioRecorder::shownInputName(*input)),
              "Nothing from the built-in microphone \u00B7 is the right mic chosen?");
    SettingsModel::set(Prefs::Key::inputDeviceUID, std::string("system"));
    EXPECT_EQ(HUDContent::silentText(AudioRecorder::shownInputName(*input)),
              "Nothing from the microphone \u00B7 is the right mic chosen?");
    // A device chosen by its row is named as its row is.
    SettingsModel::set(Prefs::Key::inputDeviceUID, std::string("pulse"));
    EXPECT_EQ(AudioRecorder::shownInputName(*input), "pulse");
}

// A configuration file edited by hand may hold a number for a switch or a switch for a number.
TEST_F(SettingsModelTest, ValuesStoredAsAnotherTypeReadAsTheirMeaning) {
    auto& d = platform::Defaults::standard();
    d.set(Prefs::Key::keepRecordings, nlohmann::json(1));
    EXPECT_TRUE(SettingsModel::boolean(Prefs::Key::keepRecordings));
    d.set(Prefs::Key::showPreview, nlohmann::json(0.0));
    EXPECT_FALSE(SettingsModel::boolean(Prefs::Key::showPreview));
    d.set(Prefs::Key::showMenuBarIcon, nlohmann::json("yes"));
    EXPECT_FALSE(SettingsModel::boolean(Prefs::Key::showMenuBarIcon));
    d.set(Prefs::Key::recordingDays, nlohmann::json(true));
    EXPECT_EQ(SettingsModel::integer(Prefs::Key::recordingDays), 1);
    d.set(Prefs::Key::recordingDays, nlohmann::json(false));
    EXPECT_EQ(SettingsModel::integer(Prefs::Key::recordingDays), 0);
    d.set(Prefs::Key::recordingDays, nlohmann::json(14.9));
    EXPECT_EQ(SettingsModel::integer(Prefs::Key::recordingDays), 14);
    d.set(Prefs::Key::recordingDays, nlohmann::json("30"));
    EXPECT_EQ(SettingsModel::integer(Prefs::Key::recordingDays), 0);
    d.set(Prefs::Key::trigger, nlohmann::json(3));
    EXPECT_EQ(SettingsModel::text(Prefs::Key::trigger), "");
}

TEST_F(SettingsModelTest, WithoutALoginItemLaunchAtLoginStaysOff) {
    SettingsModel::Services s;
    s.input = input;
    s.clock = clock;
    s.main = &main;
    s.center = &center;
    SettingsModel model(state, s);
    int changes = 0;
    model.onChange = [&] { ++changes; };
    model.setLaunchAtLogin(true);
    EXPECT_FALSE(model.launchAtLogin());
    EXPECT_EQ(changes, 1);
}

TEST_F(SettingsModelTest, DeviceNameFromUID) {
    EXPECT_EQ(SettingsModel::deviceName("A:B:Desk Mic:D:E"), "Desk Mic");
    EXPECT_EQ(SettingsModel::deviceName("A:B"), "Previous microphone");
    EXPECT_EQ(SettingsModel::deviceName("a::b:c"), "c");
    EXPECT_EQ(SettingsModel::deviceName(""), "Previous microphone");
}

TEST_F(SettingsModelTest, MicNoteWarnsAboutBluetoothAndTheSystemInput) {
    auto model = make();
    EXPECT_EQ(model->micNote(), SettingsModel::testNote);
    SettingsModel::set(Prefs::Key::inputDeviceUID, std::string("system"));
    EXPECT_EQ(model->micNote(), SettingsModel::bluetoothNote);
    SettingsModel::set(Prefs::Key::inputDeviceUID, std::string("bluez_input.AA_BB"));
    EXPECT_EQ(model->micNote(), SettingsModel::bluetoothNote);
    SettingsModel::set(Prefs::Key::inputDeviceUID, std::string("usb-0a:12:Yeti"));
    EXPECT_EQ(model->micNote(), SettingsModel::testNote);
    // No built-in microphone and an unknown device: nothing resolves.
    input->setDevices({ScriptedAudioInput::makeDevice("bluez_input.AA_BB", "AirPods", 16000, 1)}, std::nullopt);
    SettingsModel::set(Prefs::Key::inputDeviceUID, std::string("gone"));
    EXPECT_EQ(model->micNote(), SettingsModel::testNote);
}

TEST_F(SettingsModelTest, FailedLoginRegistrationTurnsTheSwitchBackOff) {
    auto model = make();
    EXPECT_FALSE(model->launchAtLogin());
    login->refuse = true;
    model->setLaunchAtLogin(true);
    EXPECT_EQ(login->registers, 1);
    EXPECT_FALSE(model->launchAtLogin());
    login->refuse = false;
    model->setLaunchAtLogin(true);
    EXPECT_TRUE(model->launchAtLogin());
    // A failed removal leaves it on while the item is still enabled.
    login->refuse = true;
    model->setLaunchAtLogin(false);
    EXPECT_TRUE(model->launchAtLogin());
}

TEST_F(SettingsModelTest, CopiedDiagnosticsReadsCopiedForTwoSecondsFromTheFirstPress) {
    auto model = make();
    EXPECT_FALSE(model->copiedDiagnostics());
    model->copyDiagnostics();
    EXPECT_EQ(pasteboard->string(), "Wendlow diagnostics");
    EXPECT_TRUE(model->copiedDiagnostics());
    clock->advance(platform::seconds(1.5));
    main.drain();
    EXPECT_TRUE(model->copiedDiagnostics());
    model->copyDiagnostics();
    clock->advance(platform::seconds(0.51));
    main.drain();
    EXPECT_FALSE(model->copiedDiagnostics());
}

TEST_F(SettingsModelTest, TheEndOfCopiedQueuedWhenThePageGoesAwayDoesNothing) {
    auto model = make();
    int changes = 0;
    model->onChange = [&] { ++changes; };
    model->copyDiagnostics();
    clock->advance(platform::seconds(2));
    model.reset();
    main.drain();
    EXPECT_EQ(changes, 1);
}

TEST_F(SettingsModelTest, CaptionsAndPreviewDecoding) {
    EXPECT_EQ(SettingsModel::menuBarCaption(), "Wendlow lives in the system tray; there is no taskbar icon.");
    SettingsModel::set(Prefs::Key::showMenuBarIcon, false);
    EXPECT_EQ(SettingsModel::menuBarCaption(),
              "With the icon hidden, open Wendlow again from Files or the applications menu to get here.");
    EXPECT_EQ(SettingsModel::previewAccent(), Prefs::Accent::purple);
    for (const char* key : {Prefs::Key::accent, Prefs::Key::pillLook, Prefs::Key::pillShadow})
        SettingsModel::set(key, std::string("sparkly"));
    EXPECT_EQ(SettingsModel::previewAccent(), Prefs::Accent::mono);
    EXPECT_EQ(SettingsModel::previewLook(), Prefs::PillLook::black);
    EXPECT_EQ(SettingsModel::previewShadow(), Prefs::PillShadow::soft);
}

TEST(AutostartLoginItem, WritesTheDesktopEntryAndReportsAFailedRegistration) {
    test::TestEnvironment env;
    const auto file = AutostartLoginItem::standardFile();
    EXPECT_EQ(file, env.root() / "config" / "autostart" / "wendlow.desktop");
    AutostartLoginItem item("/opt/My Apps/wendlow");
    EXPECT_FALSE(item.enabled());
    ASSERT_TRUE(item.registerItem());
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[Desktop Entry]\nType=Application\nName=Wendlow\n"), std::string::npos);
    EXPECT_NE(text.str().find("Exec=\"/opt/My Apps/wendlow\"\n"), std::string::npos);
    EXPECT_TRUE(item.enabled());
    ASSERT_TRUE(item.unregisterItem());
    EXPECT_FALSE(item.enabled());

    // A folder that cannot be made: the registration fails and nothing is enabled.
    std::ofstream(env.root() / "blocker") << "x";
    AutostartLoginItem blocked("/usr/bin/wendlow", env.root() / "blocker" / "autostart" / "wendlow.desktop");
    EXPECT_FALSE(blocked.registerItem());
    EXPECT_FALSE(blocked.enabled());

    // Through the page: the switch turns back off.
    platform::ManualMainQueue main;
    platform::NotificationCenter center{&main};
    AppState state{&main};
    SettingsModel::Services s;
    s.input = std::make_shared<ScriptedAudioInput>();
    s.loginItem = std::make_shared<AutostartLoginItem>("/usr/bin/wendlow",
                                                       env.root() / "blocker" / "autostart" / "wendlow.desktop");
    s.main = &main;
    s.center = &center;
    SettingsModel model(state, s);
    model.setLaunchAtLogin(true);
    EXPECT_FALSE(model.launchAtLogin());
}

TEST(AutostartLoginItem, ExecPathsAreQuoted) {
    EXPECT_EQ(AutostartLoginItem::quoteExec("/a b/c"), "\"/a b/c\"");
    EXPECT_EQ(AutostartLoginItem::quoteExec("/x$HOME`y\"z"), "\"/x\\\\$HOME\\\\`y\\\\\"z\"");
    // "%" starts a field code unless doubled; a line break would end the Exec line early.
    EXPECT_EQ(AutostartLoginItem::quoteExec("/opt/100%u/wendlow"), "\"/opt/100%%u/wendlow\"");
    EXPECT_EQ(AutostartLoginItem::entryText("Wendlow", "/a\nExec=/evil"),
              "[Desktop Entry]\nType=Application\nName=Wendlow\nExec=\"/aExec=/evil\"\nTerminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
}

TEST(AutostartLoginItem, TheEntryGoesToTheUsersConfigurationFolder) {
    test::TestEnvironment env;
    // Only an absolute XDG_CONFIG_HOME counts; otherwise the folder is ~/.config.
    for (const char* config : {"", "relative/config"}) {
        env.set("XDG_CONFIG_HOME", config);
        EXPECT_EQ(AutostartLoginItem::standardFile(), env.root() / "home" / ".config" / "autostart" / "wendlow.desktop")
            << config;
    }
    env.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartLoginItem::standardFile(), env.root() / "home" / ".config" / "autostart" / "wendlow.desktop");
    env.set("HOME", "");
    EXPECT_EQ(AutostartLoginItem::standardFile(), std::filesystem::path(".config/autostart/wendlow.desktop"));
    env.unset("HOME");
    EXPECT_EQ(AutostartLoginItem::standardFile(), std::filesystem::path(".config/autostart/wendlow.desktop"));
}

TEST(AutostartLoginItem, BackslashesCarriageReturnsAndLineBreaksInNames) {
    // A backslash is escaped for the Exec rules and then once more for the key file.
    EXPECT_EQ(AutostartLoginItem::quoteExec("/a\\b"), "\"/a\\\\\\\\b\"");
    EXPECT_EQ(AutostartLoginItem::quoteExec("/a\rb\n"), "\"/ab\"");
    EXPECT_EQ(AutostartLoginItem::entryText("Wend\nlow\r", "/w"),
              "[Desktop Entry]\nType=Application\nName=Wend low \nExec=\"/w\"\nTerminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
}

// An entry the user turned off in the desktop's settings, or one without a program, is not on.
TEST(AutostartLoginItem, AnEntryTurnedOffOrWithoutAProgramIsNotEnabled) {
    test::TestEnvironment env;
    const auto file = env.root() / "wendlow.desktop";
    AutostartLoginItem item("/usr/bin/wendlow", file);
    const std::pair<const char*, bool> entries[] = {
        {"[Desktop Entry]\nExec=/usr/bin/wendlow\n", true},
        {"[Desktop Entry]\nExec=/usr/bin/wendlow\nHidden=true\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=/usr/bin/wendlow\n", false},
        {"[Desktop Entry]\nType=Application\nTryExec=/usr/bin/wendlow\n", false},
    };
    for (const auto& [text, on] : entries) {
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_EQ(item.enabled(), on) << text;
    }
}

// The entry's place is taken by a folder: neither writing nor removing it succeeds, and no
// temporary file is left behind.
TEST(AutostartLoginItem, AFolderInThePlaceOfTheEntryFailsBothWays) {
    test::TestEnvironment env;
    const auto file = env.root() / "autostart" / "wendlow.desktop";
    std::filesystem::create_directories(file / "inside");
    AutostartLoginItem item("/usr/bin/wendlow", file);
    EXPECT_FALSE(item.registerItem());
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
    EXPECT_FALSE(item.unregisterItem());
    EXPECT_TRUE(std::filesystem::exists(file / "inside"));
    // Removing an entry that is not there is no failure.
    AutostartLoginItem absent("/usr/bin/wendlow", env.root() / "none" / "wendlow.desktop");
    EXPECT_TRUE(absent.unregisterItem());
}

TEST(AutostartLoginItem, AProgramPathWithALineBreakIsRefused) {
    test::TestEnvironment env;
    AutostartLoginItem item("/opt/a\nb/wendlow");
    EXPECT_FALSE(item.registerItem());
    EXPECT_FALSE(item.enabled());
    EXPECT_FALSE(std::filesystem::exists(AutostartLoginItem::standardFile()));
}

}  // namespace
