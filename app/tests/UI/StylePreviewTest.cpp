#include "app/UI/StylePreview.hpp"

#include "app/Support/Prefs.hpp"
#include "TestEnvironment.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

using namespace wendlow;

namespace {

using Casing = Style::Casing;
using Punct = Style::Punctuation;
using Tone = Style::Tone;

StylePreview::Settings settings(Casing casing, Punct punctuation, Tone tone, bool smart) {
    StylePreview::Settings s;
    s.style.casing = casing;
    s.style.punctuation = punctuation;
    s.style.tone = tone;
    s.smart = smart;
    return s;
}

TEST(StylePreview, FollowsTheStyleSettings) {
    struct Case {
        StylePreview::Settings settings;
        const char* expected;
    };
    const Case cases[] = {
        {settings(Casing::sentence, Punct::full, Tone::natural, false),
         "Okay so the launch is Tuesday, no wait, Wednesday, and I think we're gonna need like two more days for QA, "
         "it's very very close."},
        // Tone without Smart cleanup changes nothing.
        {settings(Casing::sentence, Punct::full, Tone::formal, false),
         "Okay so the launch is Tuesday, no wait, Wednesday, and I think we're gonna need like two more days for QA, "
         "it's very very close."},
        {settings(Casing::sentence, Punct::full, Tone::natural, true),
         "The launch is Wednesday, and I think we're going to need two more days for QA, it's very very close."},
        {settings(Casing::sentence, Punct::full, Tone::casual, true),
         "The launch is Wednesday, and I think we're going to need two more days for QA, it's very very close."},
        {settings(Casing::sentence, Punct::full, Tone::formal, true),
         "The launch is Wednesday, and we will need two more days for QA, it's very very close."},
        // Lowercase lower-cases everything, QA included.
        {settings(Casing::lowercase, Punct::full, Tone::natural, false),
         "okay so the launch is tuesday, no wait, wednesday, and i think we're gonna need like two more days for qa, "
         "it's very very close."},
        {settings(Casing::asSpoken, Punct::light, Tone::natural, false),
         "okay so the launch is Tuesday, no wait, Wednesday, and I think we're gonna need like two more days for QA, "
         "it's very very close"},
        {settings(Casing::sentence, Punct::none, Tone::natural, false),
         "Okay so the launch is Tuesday no wait Wednesday and I think we're gonna need like two more days for QA it's "
         "very very close"},
    };
    for (const auto& c : cases) EXPECT_EQ(StylePreview::text(c.settings), c.expected);
}

TEST(StylePreview, FillersAndStuttersFollowTheirSwitches) {
    auto s = settings(Casing::asSpoken, Punct::light, Tone::natural, false);
    s.style.removeFillers = false;
    s.style.fixStutters = false;
    EXPECT_EQ(StylePreview::text(s), std::string(StylePreview::sample));
}

TEST(StylePreview, SignOffIsAddedAfterTheFinishingPass) {
    auto s = settings(Casing::lowercase, Punct::none, Tone::natural, false);
    s.signOff = true;
    const std::string text = StylePreview::text(s);
    EXPECT_TRUE(text.ends_with("very very close (dictated with Wendlow; spellings may be off)")) << text;
    s = settings(Casing::sentence, Punct::full, Tone::natural, false);
    s.signOff = true;
    s.signOffText = "  \tSent by voice.\t ";
    EXPECT_TRUE(StylePreview::text(s).ends_with("very very close. Sent by voice."));
    s.signOffText = " \t ";
    EXPECT_TRUE(StylePreview::text(s).ends_with("very very close."));
    s.signOff = false;
    s.signOffText = "Sent by voice.";
    EXPECT_TRUE(StylePreview::text(s).ends_with("very very close."));
}

TEST(StylePreview, SmartSubstitutionsIgnoreCaseOnlyForOkaySo) {
    StylePreviewRules rules{[](const std::string&, const Style&) {
                                return std::string("OKAY SO we're gonna need like two, Okay so Tuesday, no wait, "
                                                   "Wednesday, tuesday, no wait, Wednesday");
                            },
                            [](const std::string& t) { return t; }, [](const std::string& t, const Style&) { return t; }};
    auto s = settings(Casing::asSpoken, Punct::light, Tone::natural, true);
    EXPECT_EQ(StylePreview::text(s, rules), "we're going to need two, Wednesday, tuesday, no wait, Wednesday");
}

TEST(StylePreview, SettingsComeFromTheDefaultsWithFirstCaseFallbacks) {
    test::TestEnvironment env;
    auto& d = platform::Defaults::standard();
    auto s = StylePreview::Settings::fromDefaults();
    EXPECT_EQ(s.style, Style{});
    EXPECT_FALSE(s.smart);
    EXPECT_FALSE(s.signOff);
    EXPECT_EQ(s.signOffText, Prefs::defaultSignOffText);
    d.set(Prefs::Key::casing, "lowercase");
    d.set(Prefs::Key::punctuation, "bogus");
    d.set(Prefs::Key::tone, "formal");
    d.set(Prefs::Key::smartCleanup, true);
    d.set(Prefs::Key::fixStutters, false);
    s = StylePreview::Settings::fromDefaults();
    EXPECT_EQ(s.style.casing, Casing::lowercase);
    EXPECT_EQ(s.style.punctuation, Punct::full);
    EXPECT_EQ(s.style.tone, Tone::formal);
    EXPECT_TRUE(s.smart);
    EXPECT_FALSE(s.style.fixStutters);
    EXPECT_TRUE(s.style.removeFillers);
    // The other switches and the sign-off as stored; a switch stored as text keeps its default.
    d.set(Prefs::Key::removeFillers, false);
    d.set(Prefs::Key::signOff, true);
    d.set(Prefs::Key::signOffText, "Sent by voice.");
    d.set(Prefs::Key::fixStutters, "no");
    d.set(Prefs::Key::smartCleanup, 1);
    s = StylePreview::Settings::fromDefaults();
    EXPECT_FALSE(s.style.removeFillers);
    EXPECT_TRUE(s.style.fixStutters);
    EXPECT_FALSE(s.smart);
    EXPECT_TRUE(s.signOff);
    EXPECT_EQ(s.signOffText, "Sent by voice.");
}

TEST(StylePreview, ReplaceAllGoesLeftToRightWithoutOverlaps) {
    EXPECT_EQ(StylePreview::replaceAll("abc", "bc", "X"), "aX");
    EXPECT_EQ(StylePreview::replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(StylePreview::replaceAll("abc", "", "X"), "abc");
    EXPECT_EQ(StylePreview::replaceAll("ab", "abc", "X"), "ab");
    EXPECT_EQ(StylePreview::replaceAll("ABC abc", "bc", "x"), "ABC ax");
    EXPECT_EQ(StylePreview::replaceAll("ABC abc", "bc", "x", true), "Ax ax");
}

TEST(StyleTexts, ExplanationsAndStatusRow) {
    EXPECT_EQ(StyleTexts::tone(false, Tone::formal), "Tone needs Smart cleanup, above.");
    EXPECT_EQ(StyleTexts::tone(true, Tone::casual), "Contractions, relaxed phrasing, keeps the energy.");
    EXPECT_EQ(StyleTexts::punctuation(Punct::light),
              "Punctuation inside the sentence, no period at the end. Reads like a message.");
    SmartStatusRow ready{SmartStatusRow::Case::ready, "Sentences are tidied.", " Adds under 0.2 s per dictation."};
    EXPECT_TRUE(ready.green());
    EXPECT_FALSE(ready.settingsButton());
    EXPECT_EQ(ready.text(), "Sentences are tidied. Adds under 0.2 s per dictation.");
    using C = SmartStatusRow::Case;
    for (auto c : {C::off, C::downloading, C::languageMismatch}) EXPECT_TRUE((SmartStatusRow{c, "", ""}.settingsButton()));
    for (auto c : {C::notEligible, C::blocked, C::other}) EXPECT_FALSE((SmartStatusRow{c, "", ""}.settingsButton()));
    EXPECT_EQ((SmartStatusRow{C::off, "d", " cost"}.text()), "d");
}

}  // namespace
