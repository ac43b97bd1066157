#include "app/Capture/Shortcut.hpp"

#include "TestEnvironment.hpp"
#include "app/Support/Notifications.hpp"
#include "platform/Defaults.hpp"
#include "platform/Keys/KeyboardLayout.hpp"
#include "platform/NotificationCenter.hpp"

#include <gtest/gtest.h>

using namespace wendlow;

namespace {
constexpr auto kShift = Shortcut::shift;
constexpr auto kControl = Shortcut::control;
constexpr auto kOption = Shortcut::option;
constexpr auto kCommand = Shortcut::command;
constexpr auto kFunction = Shortcut::function;

// Key names in these tests come from a layout of the test's own, never from the display.
class LayoutScope {
public:
    explicit LayoutScope(std::map<std::uint16_t, std::string> keys)
        : layout_(std::make_shared<platform::MemoryKeyboardLayout>(std::move(keys))) {
        Shortcut::setKeyboardLayout(layout_);
    }
    ~LayoutScope() { Shortcut::setKeyboardLayout(nullptr); }
    platform::MemoryKeyboardLayout& layout() { return *layout_; }

private:
    std::shared_ptr<platform::MemoryKeyboardLayout> layout_;
};

// What a few keys type on a US layout.
const std::map<std::uint16_t, std::string> usKeys{{0, "a"}, {2, "d"}, {41, ";"}, {83, "1"}, {49, " "}, {36, "\r"}};
}  // namespace

TEST(Shortcut, DescribesItselfWithModifierSymbolsAndKeyNames) {
    LayoutScope us(usKeys);
    struct Case {
        Shortcut s;
        const char* text;
    };
    const Case cases[] = {
        {{49, kOption, false}, "Alt+Space"},
        {{2, kControl | kShift, false}, "Ctrl+Shift+D"},
        {{54, 0, true}, "Right Super"},
        {{61, kShift, true}, "Shift + Right Alt"},
        // The key's own flag, recorded when both keys of a pair went down, is not a second key.
        {{61, kOption, true}, "Right Alt"},
        {{61, kOption | kShift, true}, "Shift + Right Alt"},
        {{60, kShift, true}, "Right Shift"},
        {{54, kCommand | kControl, true}, "Ctrl + Right Super"},
        {{58, kOption, true}, "Left Alt"},
        {Shortcut::globe(), "\U0001F310"},                                       // 🌐
        {{57, 0, true}, "Key 57"},                                               // Caps Lock has no name
        {{0, kCommand | kShift | kOption | kControl | kFunction, false}, "\U0001F310+Ctrl+Alt+Shift+Super+A"},
        {{36, kCommand, false}, "Super+Return"},
        {{114, 0, false}, "Insert"},
        {{53, 0, false}, "Esc"},
        {{116, kShift, false}, "Shift+Page Up"},
        {{122, 0, false}, "F1"},
        {{111, 0, false}, "F12"},
        {{105, 0, false}, "F13"},
        {{90, kControl, false}, "Ctrl+F20"},
        {{76, 0, false}, "Enter"},
        {{71, 0, false}, "Num Lock"},
        {{83, 0, false}, "1"},  // keypad 1
        {{41, 0, false}, ";"},
        {{200, 0, false}, "Key 200"},
        {{66, 0, false}, "Key 66"},
        {{58, kCommand | kControl, true}, "Ctrl+Super + Left Alt"},
        {{63, kShift, true}, "Shift + \U0001F310"},
        {{49, 0, true}, "Key 49"},  // modifier-only on a key that is no modifier
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.s.description(), c.text) << c.s.keyCode << "/" << c.s.modifiers << "/" << c.s.isModifierOnly;
}

// Keys outside the fixed table are named by what they type on the layout in use now,
// upper-cased; a key the layout has no text for is "Key " and its code.
TEST(Shortcut, KeyNamesFollowTheCurrentKeyboardLayout) {
    LayoutScope scope({{0, "a"}, {12, "q"}, {41, ";"}});
    EXPECT_EQ((Shortcut{0, kControl, false}.description()), "Ctrl+A");
    EXPECT_EQ(Shortcut::keyName(41), ";");
    // The user switches to a Russian and then a German layout.
    scope.layout().set(0, "\u0444");   // ф
    scope.layout().set(41, "\u0436");  // ж
    EXPECT_EQ((Shortcut{0, kControl, false}.description()), "Ctrl+\u0424");  // Ctrl+Ф
    EXPECT_EQ(Shortcut::keyName(41), "\u0416");
    scope.layout().set(41, "\u00F6");  // ö
    EXPECT_EQ(Shortcut::keyName(41), "\u00D6");
    scope.layout().set(12, "");         // types nothing
    EXPECT_EQ(Shortcut::keyName(12), "Key 12");
    EXPECT_EQ(Shortcut::keyName(7), "Key 7");  // not on the layout
    // The fixed names win over whatever the layout types for those keys.
    scope.layout().set(49, " ");
    scope.layout().set(122, "x");
    EXPECT_EQ(Shortcut::keyName(49), "Space");
    EXPECT_EQ(Shortcut::keyName(122), "F1");
    // No layout at all.
    EXPECT_EQ(Shortcut::keyName(0, nullptr), "Key 0");
}

TEST(Shortcut, ModifierFlagsAndModifierKeys) {
    const std::pair<std::uint16_t, std::uint64_t> flags[] = {{54, kCommand}, {55, kCommand}, {56, kShift},
                                                              {58, kOption},  {59, kControl}, {60, kShift},
                                                              {61, kOption},  {62, kControl}, {63, kFunction}};
    for (std::uint16_t code = 0; code < 200; ++code) {
        std::optional<std::uint64_t> expected;
        for (const auto& [c, f] : flags)
            if (c == code) expected = f;
        EXPECT_EQ(Shortcut::flag(code), expected) << code;
        EXPECT_EQ(Shortcut::isModifierKey(code), expected.has_value()) << code;
    }
}

TEST(Shortcut, InvolvesOnlyItsOwnKeyAndTheModifiersItNeeds) {
    const Shortcut rightOptionWithShift{61, kShift, true};
    EXPECT_TRUE(rightOptionWithShift.involves(61));
    EXPECT_TRUE(rightOptionWithShift.involves(56));
    EXPECT_TRUE(rightOptionWithShift.involves(60));
    EXPECT_FALSE(rightOptionWithShift.involves(58)) << "the other Option key is not among the modifiers";
    EXPECT_FALSE(rightOptionWithShift.involves(55));
    EXPECT_FALSE(rightOptionWithShift.involves(57));
    EXPECT_FALSE(rightOptionWithShift.involves(0));

    const Shortcut keyTrigger{49, kOption, false};
    for (std::uint16_t code : {49, 58, 61, 63}) EXPECT_FALSE(keyTrigger.involves(code)) << code;

    EXPECT_TRUE(Shortcut::globe().involves(63));
    EXPECT_FALSE(Shortcut::globe().involves(54));
    const Shortcut capsLock{57, kFunction, true};
    EXPECT_TRUE(capsLock.involves(57));
    EXPECT_TRUE(capsLock.involves(63));
}

TEST(Shortcut, EncodesItsThreeFieldsInOrderAndRoundTrips) {
    EXPECT_EQ((Shortcut{49, kOption, false}).toJSON(), R"({"keyCode":49,"modifiers":524288,"isModifierOnly":false})");
    const Shortcut values[] = {
        {49, kOption, false},
        {54, 0, true},
        {61, kShift | kCommand, true},
        {65535, 0xFFFFFFFFFFFFFFFFull, false},
        {0, 0, false},
    };
    for (const auto& s : values) EXPECT_EQ(Shortcut::fromJSON(s.toJSON()), s) << s.toJSON();
}

TEST(Shortcut, DecodingNeedsAllThreeMembersWithTheirTypes) {
    const std::pair<const char*, std::optional<Shortcut>> cases[] = {
        {R"({"isModifierOnly":true,"modifiers":131072,"keyCode":61})", Shortcut{61, kShift, true}},
        {R"({"keyCode":49,"modifiers":0,"isModifierOnly":false,"extra":"ignored"})", Shortcut{49, 0, false}},
        {R"({"keyCode":49.0,"modifiers":0,"isModifierOnly":false})", Shortcut{49, 0, false}},
        {R"({"keyCode":49,"modifiers":0})", std::nullopt},
        {R"({"keyCode":49,"isModifierOnly":false})", std::nullopt},
        {R"({"modifiers":0,"isModifierOnly":false})", std::nullopt},
        {R"({"keyCode":"49","modifiers":0,"isModifierOnly":false})", std::nullopt},
        {R"({"keyCode":-1,"modifiers":0,"isModifierOnly":false})", std::nullopt},
        {R"({"keyCode":65536,"modifiers":0,"isModifierOnly":false})", std::nullopt},
        {R"({"keyCode":49.5,"modifiers":0,"isModifierOnly":false})", std::nullopt},
        {R"({"keyCode":49,"modifiers":-131072,"isModifierOnly":false})", std::nullopt},
        {R"({"keyCode":49,"modifiers":0,"isModifierOnly":1})", std::nullopt},
        {R"({"keyCode":49,"modifiers":0,"isModifierOnly":null})", std::nullopt},
        {R"([49,0,false])", std::nullopt},
        {R"({"keyCode":49,)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(Shortcut::fromJSON(json), expected) << json;
}

TEST(Shortcut, StoredValueIsJsonDataAndEveryWriteAnnouncesTheChange) {
    test::TestEnvironment env;
    auto queue = std::make_shared<platform::ManualMainQueue>();
    platform::MainQueue::install(queue);
    int announced = 0;
    auto sub = platform::NotificationCenter::defaultCenter().addObserver(
        wendlowTriggerChanged, [&](const platform::Notification& n) {
            EXPECT_FALSE(n.object.has_value());
            ++announced;
        });
    auto& defaults = platform::Defaults::standard();

    EXPECT_FALSE(Shortcut::stored());
    const Shortcut s{61, kShift, true};
    Shortcut::setStored(s);
    const auto bytes = defaults.data("customShortcut");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), s.toJSON());
    EXPECT_EQ(Shortcut::stored(), s);
    EXPECT_EQ(platform::Defaults(defaults.file()).data("customShortcut"), bytes) << "persisted";
    queue->drain();
    EXPECT_EQ(announced, 1);

    Shortcut::setStored(std::nullopt);
    EXPECT_FALSE(defaults.contains("customShortcut"));
    EXPECT_FALSE(Shortcut::stored());
    queue->drain();
    EXPECT_EQ(announced, 2) << "removing posts too";

    const std::string partial = R"({"keyCode":61,"modifiers":131072})";
    defaults.setData("customShortcut", platform::Defaults::Bytes(partial.begin(), partial.end()));
    EXPECT_FALSE(Shortcut::stored()) << "undecodable data reads as no shortcut";
    defaults.set("customShortcut", "not data");
    EXPECT_FALSE(Shortcut::stored());

    sub.reset();
    platform::MainQueue::install(nullptr);
}
