#include "app/Capture/Shortcut.hpp"

#include "TestEnvironment.hpp"
#include "app/Support/Notifications.hpp"
#include "platform/Defaults.hpp"
#include "platform/NotificationCenter.hpp"

#include <gtest/gtest.h>

using namespace wendlow;

namespace {
constexpr auto kShift = Shortcut::shift;
constexpr auto kControl = Shortcut::control;
constexpr auto kOption = Shortcut::option;
constexpr auto kCommand = Shortcut::command;
constexpr auto kFunction = Shortcut::function;
}  // namespace

TEST(Shortcut, DescribesItselfWithModifierSymbolsAndKeyNames) {
    struct Case {
        Shortcut s;
        const char* text;
    };
    const Case cases[] = {
        {{49, kOption, false}, "\u2325Space"},                                   // ⌥Space
        {{2, kControl | kShift, false}, "\u2303\u21E7D"},                        // ⌃⇧D
        {{54, 0, true}, "Right \u2318"},                                         // Right ⌘
        {{61, kShift, true}, "\u21E7 + Right \u2325"},                           // ⇧ + Right ⌥
        {Shortcut::globe(), "\U0001F310"},                                       // 🌐
        {{57, 0, true}, "Key 57"},                                               // Caps Lock has no name
        {{0, kCommand | kShift | kOption | kControl | kFunction, false}, "\U0001F310\u2303\u2325\u21E7\u2318A"},
        {{36, kCommand, false}, "\u2318\u21A9"},
        {{114, 0, false}, "?\u20DD"},
        {{122, 0, false}, "F1"},
        {{111, 0, false}, "F12"},
        {{105, 0, false}, "F13"},
        {{90, kControl, false}, "\u2303F20"},
        {{76, 0, false}, "\u2324"},
        {{71, 0, false}, "\u2327"},
        {{83, 0, false}, "1"},  // keypad 1
        {{41, 0, false}, ";"},
        {{200, 0, false}, "Key 200"},
        {{66, 0, false}, "Key 66"},
        {{58, kCommand | kControl, true}, "\u2303\u2318 + Left \u2325"},
        {{63, kShift, true}, "\u21E7 + \U0001F310"},
        {{49, 0, true}, "Key 49"},  // modifier-only on a key that is no modifier
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.s.description(), c.text) << c.s.keyCode << "/" << c.s.modifiers << "/" << c.s.isModifierOnly;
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
