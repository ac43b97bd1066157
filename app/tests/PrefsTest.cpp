#include "app/Support/Prefs.hpp"

#include "TestEnvironment.hpp"
#include "app/Support/Paths.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace wendlow;
using Json = nlohmann::json;

namespace {

class PrefsTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    platform::Defaults& defaults = platform::Defaults::standard();
};

// The registered keys and defaults, in registration order.
const std::vector<std::pair<std::string, Json>> kExpectedDefaults{
    {"trigger", "fn"},
    {"smartCleanup", false},
    {"showMenuBarIcon", true},
    {"hasOnboarded", false},
    {"style.casing", "sentence"},
    {"style.punctuation", "full"},
    {"style.tone", "natural"},
    {"style.removeFillers", true},
    {"style.fixStutters", true},
    {"style.signOff", false},
    {"style.signOffText", "(dictated with Wendlow; spellings may be off)"},
    {"packs", Json::array({"developer-tools"})},
    {"hudPosition", "bottomCenter"},
    {"accent", "purple"},
    {"numbersAsDigits", true},
    {"showPreview", true},
    {"pillLook", "black"},
    {"pillShadow", "soft"},
    {"voiceCommands", true},
    {"pauseParagraphs", true},
    {"insertion", "auto"},
    {"recordingDays", 7},
    {"leadingSpace", false},
    {"keepRecordings", false},
    {"triggerMode", "hold"},
    {"doubleTapLock", true},
};

}  // namespace

TEST_F(PrefsTest, AFreshDomainReadsEveryRegisteredKeyAtItsDefault) {
    Prefs::registerDefaults();
    EXPECT_EQ(Prefs::registeredDefaults(), kExpectedDefaults);
    for (const auto& [key, value] : kExpectedDefaults) {
        EXPECT_EQ(defaults.object(key), value) << key;
        EXPECT_FALSE(defaults.storedObject(key)) << key << " must not be stored";
    }
    for (const char* key : {"customShortcut", "inputDeviceUID", "debugLog", "moveToApplicationsDeclined",
                            "reopenAfterUpdate"})
        EXPECT_FALSE(defaults.contains(key)) << key;
    EXPECT_EQ(defaults.integer("recordingDays"), 7);
    EXPECT_EQ(defaults.stringArray("packs"), std::vector<std::string>{"developer-tools"});

    EXPECT_EQ(Prefs::trigger(), Prefs::Trigger::fn);
    EXPECT_EQ(Prefs::triggerMode(), Prefs::TriggerMode::hold);
    EXPECT_EQ(Prefs::insertion(), Prefs::Insertion::autoInsert);
    EXPECT_EQ(Prefs::hudPosition(), Prefs::HUDPosition::bottomCenter);
    EXPECT_EQ(Prefs::accent(), Prefs::Accent::purple);
    EXPECT_EQ(Prefs::pillLook(), Prefs::PillLook::black);
    EXPECT_EQ(Prefs::pillShadow(), Prefs::PillShadow::soft);
    EXPECT_EQ(Prefs::casing(), Style::Casing::sentence);
    EXPECT_EQ(Prefs::punctuation(), Style::Punctuation::full);
    EXPECT_EQ(Prefs::tone(), Style::Tone::natural);

    // The data folder is made when first resolved, which registering does (once per process).
    if (Paths::support().string().rfind(env.root().string(), 0) == 0) {
        EXPECT_TRUE(std::filesystem::is_directory(Paths::support())) << "registering creates the data folder";
    }
    EXPECT_FALSE(std::filesystem::exists(defaults.file())) << "registering writes nothing";
}

TEST_F(PrefsTest, StoredTextReadsAsItsCaseOrTheFixedFallback) {
    Prefs::registerDefaults();
    struct Case {
        const char* key;
        Json stored;
        std::function<std::string()> read;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"hudPosition", "middle", [] { return toString(Prefs::hudPosition()); }, "bottomCenter"},
        {"hudPosition", "topRight", [] { return toString(Prefs::hudPosition()); }, "topRight"},
        {"pillLook", "Glass", [] { return toString(Prefs::pillLook()); }, "black"},
        {"pillLook", "glass", [] { return toString(Prefs::pillLook()); }, "glass"},
        {"pillShadow", "heavy", [] { return toString(Prefs::pillShadow()); }, "soft"},
        {"accent", "teal", [] { return toString(Prefs::accent()); }, "mono"},
        {"accent", "", [] { return toString(Prefs::accent()); }, "mono"},
        {"accent", "amber", [] { return toString(Prefs::accent()); }, "amber"},
        {"style.punctuation", "none", [] { return toString(Prefs::punctuation()); }, "none"},
        {"style.punctuation", "None", [] { return toString(Prefs::punctuation()); }, "full"},
        {"style.casing", "asSpoken", [] { return toString(Prefs::casing()); }, "asSpoken"},
        {"style.casing", " lowercase", [] { return toString(Prefs::casing()); }, "sentence"},
        {"style.tone", "FORMAL", [] { return toString(Prefs::tone()); }, "natural"},
        {"trigger", "custom", [] { return toString(Prefs::trigger()); }, "custom"},
        {"trigger", 1, [] { return toString(Prefs::trigger()); }, "fn"},
        {"triggerMode", "Toggle", [] { return toString(Prefs::triggerMode()); }, "hold"},
        {"insertion", "paste", [] { return toString(Prefs::insertion()); }, "paste"},
        {"insertion", true, [] { return toString(Prefs::insertion()); }, "auto"},
    };
    for (const auto& c : cases) {
        defaults.set(c.key, c.stored);
        EXPECT_EQ(c.read(), c.expected) << c.key << " = " << c.stored.dump();
        EXPECT_EQ(defaults.storedObject(c.key), c.stored) << "reading never rewrites " << c.key;
    }
}

TEST_F(PrefsTest, WithoutRegisteredDefaultsEveryGetterFallsBack) {
    // Before registration (or in a domain without it) the getters still answer.
    defaults.clearRegistered();
    EXPECT_EQ(Prefs::accent(), Prefs::Accent::mono);
    EXPECT_EQ(Prefs::hudPosition(), Prefs::HUDPosition::bottomCenter);
    EXPECT_EQ(Prefs::pillShadow(), Prefs::PillShadow::soft);
    EXPECT_EQ(Prefs::trigger(), Prefs::Trigger::fn);
}

TEST_F(PrefsTest, UnknownKeysSurviveARewrite) {
    const auto file = platform::Defaults::fileForDomain(platform::Defaults::standardDomain);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({"fromANewerBuild": {"nested": [1, "two"]}, "accent": "pink"})";
    platform::Defaults::reopenStandard();
    Prefs::registerDefaults();
    EXPECT_EQ(Prefs::accent(), Prefs::Accent::pink);

    defaults.set(Prefs::Key::accent, "green");
    defaults.set(Prefs::Key::hasOnboarded, true);

    platform::Defaults reread(file);
    EXPECT_EQ(reread.storedObject("fromANewerBuild"), Json({{"nested", {1, "two"}}}));
    EXPECT_EQ(reread.string("accent"), "green");
    EXPECT_TRUE(reread.boolean("hasOnboarded"));
}

TEST_F(PrefsTest, ResetErasesStoredValuesAndRegistersAgain) {
    Prefs::registerDefaults();
    defaults.set(Prefs::Key::packs, Json::array({"medical", "import:mine"}));
    defaults.set(Prefs::Key::hasOnboarded, true);
    defaults.set(Prefs::Key::debugLog, true);
    defaults.clearRegistered();  // a reset must register again by itself

    Prefs::reset();
    EXPECT_EQ(defaults.stringArray(Prefs::Key::packs), std::vector<std::string>{"developer-tools"});
    EXPECT_FALSE(defaults.boolean(Prefs::Key::hasOnboarded));
    EXPECT_FALSE(defaults.contains(Prefs::Key::debugLog));
    EXPECT_FALSE(std::filesystem::exists(defaults.file()));
}

TEST(PrefsEnums, StoredNamesRoundTripExactlyInDeclarationOrder) {
    auto names = [](auto cases) {
        std::vector<std::string> out;
        for (auto c : cases) {
            out.push_back(toString(c));
            EXPECT_EQ(fromString<decltype(c)>(out.back()), c);
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(allCases<Prefs::Trigger>()), (V{"fn", "custom"}));
    EXPECT_EQ(names(allCases<Prefs::TriggerMode>()), (V{"hold", "toggle"}));
    EXPECT_EQ(names(allCases<Prefs::Insertion>()), (V{"auto", "paste"}));
    EXPECT_EQ(names(allCases<Prefs::HUDPosition>()),
              (V{"topLeft", "topCenter", "topRight", "bottomLeft", "bottomCenter", "bottomRight"}));
    EXPECT_EQ(names(allCases<Prefs::Accent>()), (V{"mono", "system", "blue", "purple", "pink", "green", "amber"}));
    EXPECT_EQ(names(allCases<Prefs::PillLook>()), (V{"glass", "dark", "black"}));
    EXPECT_EQ(names(allCases<Prefs::PillShadow>()), (V{"none", "soft", "strong"}));
    EXPECT_EQ(names(allCases<Style::Casing>()), (V{"sentence", "lowercase", "asSpoken"}));
    EXPECT_EQ(names(allCases<Style::Punctuation>()), (V{"full", "light", "none"}));
    EXPECT_EQ(names(allCases<Style::Tone>()), (V{"natural", "casual", "formal"}));

    for (const char* bad : {"", "Auto", "auto ", "autoInsert", "AUTO"})
        EXPECT_FALSE(fromString<Prefs::Insertion>(bad)) << bad;
}

TEST(PrefsEnums, OnlyTheTopRowIsTop) {
    for (auto p : allCases<Prefs::HUDPosition>())
        EXPECT_EQ(Prefs::isTop(p), toString(p).rfind("top", 0) == 0) << toString(p);
}
