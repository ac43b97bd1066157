#include "app/UI/BrandColor.hpp"
#include "app/UI/CheatsheetContent.hpp"

#include "app/Capture/Shortcut.hpp"
#include "app/Support/Prefs.hpp"
#include "TestEnvironment.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

using namespace wendlow;

namespace {

TEST(CheatsheetContent, TriggerLabelFollowsTheTriggerAndTheStoredShortcut) {
    test::TestEnvironment env;
    auto& d = platform::Defaults::standard();
    EXPECT_EQ(CheatsheetContent::triggerLabel(), "\U0001F310");
    // Custom with no shortcut stored: still the globe.
    d.set(Prefs::Key::trigger, "custom");
    EXPECT_EQ(CheatsheetContent::triggerLabel(), "\U0001F310");
    Shortcut::setStored(Shortcut{49, Shortcut::option, false});
    const auto c = CheatsheetContent::build();
    EXPECT_EQ(c.subtitle, "Hold Alt+Space, talk, let go. The rest is optional.");
    EXPECT_EQ(c.groups[0].rows[0].phrase, "Hold Alt+Space");
    // A stored shortcut with the Globe trigger shows the globe.
    d.set(Prefs::Key::trigger, "fn");
    EXPECT_EQ(CheatsheetContent::build().groups[0].rows[0].phrase, "Hold \U0001F310");
}

TEST(CheatsheetContent, FixedTextsInOrder) {
    const auto c = CheatsheetContent::build("\U0001F310");
    EXPECT_EQ(c.title, "What you can say");
    EXPECT_EQ(c.subtitle, "Hold \U0001F310, talk, let go. The rest is optional.");
    ASSERT_EQ(c.groups.size(), 4u);
    std::vector<std::string> titles;
    for (const auto& g : c.groups) titles.push_back(CheatsheetContent::capitals(g.title));
    EXPECT_EQ(titles, (std::vector<std::string>{"THE TRIGGER", "WHILE TALKING", "AFTER", "FROM OTHER APPS"}));
    EXPECT_EQ(c.groups[0].rows.size(), 3u);
    EXPECT_EQ(c.groups[1].rows.size(), 4u);
    EXPECT_EQ(c.groups[2].rows.size(), 3u);
    EXPECT_EQ(c.groups[3].rows.size(), 2u);
    EXPECT_EQ(c.groups[1].rows[0].phrase, "\u201Cnew line\u201D \u00B7 \u201Cnew paragraph\u201D");
    EXPECT_EQ(c.groups[1].rows[2].phrase, "\u201Cnumber one \u2026, number two \u2026\u201D");
    EXPECT_EQ(c.groups[3].rows[1].phrase, "wendlow://start \u00B7 stop \u00B7 cancel");
    EXPECT_EQ(c.footnote, "Voice commands and pause paragraphs can be turned off on the Style page.");
}

TEST(Wordmark, SplitsAfterWendAndColoursByAppearance) {
    auto light = WordmarkLayout::make("Wendlow", 30, false);
    EXPECT_EQ(light.head, "Wend");
    EXPECT_EQ(light.rest, "low");
    EXPECT_EQ(light.gradientTop, BrandColor::violet);
    EXPECT_EQ(light.gradientBottom, BrandColor::violetDeep);
    EXPECT_EQ(light.restColor, BrandColor::violetBlack);
    EXPECT_DOUBLE_EQ(light.tracking, -0.6);
    EXPECT_EQ(light.accessibleName, "Wendlow");
    auto dark = WordmarkLayout::make("Wendlow", 20, true);
    EXPECT_EQ(dark.gradientTop, BrandColor::gold);
    EXPECT_EQ(dark.gradientBottom, (RGBA{0.961, 0.69, 0.0, 1}));
    EXPECT_EQ(dark.restColor, (RGBA{1, 1, 1, 1}));
    EXPECT_DOUBLE_EQ(dark.tracking, -0.4);
    auto other = WordmarkLayout::make("Dictate", 20, false);
    EXPECT_EQ(other.head, "Dictate");
    EXPECT_EQ(other.rest, "");
    EXPECT_EQ(WordmarkLayout::make("Wend", 20, false).rest, "");
    EXPECT_EQ(BrandColor::violet, (RGBA{0.416, 0.302, 1.0, 1}));
}

}  // namespace
