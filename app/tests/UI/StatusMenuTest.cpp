#include "app/UI/StatusMenu.hpp"

#include <gtest/gtest.h>

using namespace wendlow;
using namespace std::chrono_literals;

namespace {
std::vector<std::string> titles(const std::vector<MenuEntry>& m) {
    std::vector<std::string> out;
    for (const auto& e : m) out.push_back(e.kind == MenuEntry::Kind::separator ? "---" : e.title);
    return out;
}
StatusMenuInputs ready() {
    StatusMenuInputs in;
    in.warm = {WarmProgress::Phase::ready, 1};
    return in;
}
Dictation entry(std::string text, Date date) {
    Dictation d;
    d.text = std::move(text);
    d.date = date;
    return d;
}
}  // namespace

TEST(StatusMenu, StatusLineVariants) {
    StatusMenuInputs in = ready();
    EXPECT_EQ(StatusMenu::statusLine(in), "Hold 🌐 to dictate");
    in.triggerLabel = "Alt+Space";
    EXPECT_EQ(StatusMenu::statusLine(in), "Hold Alt+Space to dictate");
    in.paused = true;
    EXPECT_EQ(StatusMenu::statusLine(in), "Paused");
    for (auto [phase, text] : std::vector<std::pair<WarmProgress::Phase, std::string>>{
             {WarmProgress::Phase::checking, "Checking…"},
             {WarmProgress::Phase::downloading, "Downloading model…"},
             {WarmProgress::Phase::compiling, "Warming up, once…"},
             {WarmProgress::Phase::loading, "Loading…"}}) {
        in.warm = {phase, 0.5};
        EXPECT_EQ(StatusMenu::statusLine(in), text);
    }
    in.warmError = "The model could not be loaded.";
    EXPECT_EQ(StatusMenu::statusLine(in), "The model could not be loaded.") << "an error wins while not ready";

    // Accessibility missing: an enabled fix item, whatever the model does.
    in.accessibilityMissing = true;
    std::string opened;
    StatusActions a;
    a.openLink = [&](const std::string& link) { opened = link; };
    const auto m = StatusMenu::build(in, a);
    EXPECT_EQ(m[0].title, "Accessibility permission missing — fix…");
    EXPECT_TRUE(m[0].enabled);
    m[0].run();
    EXPECT_EQ(opened, "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    EXPECT_FALSE(StatusMenu::build(ready(), a)[0].enabled);
}

TEST(StatusMenu, ItemsInOrderWithAndWithoutHistory) {
    StatusActions a;
    std::vector<std::string> shown;
    int toggles = 0, quits = 0;
    a.showMain = [&](const std::string& tab) { shown.push_back(tab); };
    a.togglePause = [&] { ++toggles; };
    a.quit = [&] { ++quits; };
    auto m = StatusMenu::build(ready(), a);
    EXPECT_EQ(titles(m), (std::vector<std::string>{"Hold 🌐 to dictate", "---", "Open Wendlow", "Pause", "---",
                                                   "Dictionary…", "Settings…", "Help", "---", "Quit Wendlow"}));
    EXPECT_EQ(m[2].key, "o");
    EXPECT_EQ(m[3].key, "p");
    EXPECT_EQ(m[6].key, ",");
    // Help opens on its three items.
    EXPECT_EQ(m[7].kind, MenuEntry::Kind::submenu);
    EXPECT_TRUE(m[7].enabled);
    ASSERT_EQ(m[7].submenu.size(), 3u);
    EXPECT_EQ(m[7].submenu[1].title, "What You Can Say…");
    EXPECT_TRUE(m[7].submenu[1].enabled);
    EXPECT_EQ(m[7].submenu[2].title, "Copy Diagnostics");
    EXPECT_TRUE(m[7].submenu[2].enabled);
    EXPECT_EQ(m[9].key, "q");
    EXPECT_TRUE(m[5].key.empty());
    m[2].run();
    m[5].run();
    m[6].run();
    m[3].run();
    m[9].run();
    EXPECT_EQ(shown, (std::vector<std::string>{"history", "dictionary", "settings"}));
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(quits, 1);
    ASSERT_EQ(m[7].kind, MenuEntry::Kind::submenu);
    EXPECT_EQ(titles(m[7].submenu), (std::vector<std::string>{"Check for Updates…", "What You Can Say…", "Copy Diagnostics"}));
    EXPECT_FALSE(m[7].submenu[0].enabled) << "updater not configured";

    StatusMenuInputs in = ready();
    in.paused = true;
    in.updaterConfigured = true;
    const Date now = std::chrono::system_clock::now();
    in.now = now;
    for (int i = 0; i < 5; ++i) in.recent.push_back(entry("entry " + std::to_string(i), now - 10s));
    std::string copied;
    a.copy = [&](const std::string& t) { copied = t; };
    m = StatusMenu::build(in, a);
    EXPECT_EQ(titles(m), (std::vector<std::string>{"Paused", "---", "Open Wendlow", "Resume", "---",
                                                   "Recent · click to copy", "entry 0  ·  now", "entry 1  ·  now",
                                                   "entry 2  ·  now", "---", "Dictionary…", "Settings…", "Help", "---",
                                                   "Quit Wendlow"}));
    EXPECT_FALSE(m[5].enabled);
    m[7].run();
    EXPECT_EQ(copied, "entry 1");
    EXPECT_TRUE(m[12].submenu[0].enabled);
}

TEST(StatusMenu, RecentTitlesAreCutAndAged) {
    const Date now = std::chrono::system_clock::now();
    const std::string s56(56, 'a');
    EXPECT_EQ(StatusMenu::recentTitle(entry(s56, now - 59s), now), s56 + "  ·  now");
    EXPECT_EQ(StatusMenu::recentTitle(entry(s56 + "b", now), now), s56 + "…  ·  now");
    // The cut is trimmed of spaces before the ellipsis; line feeds become spaces.
    const std::string spaced = std::string(54, 'a') + "  tail";
    EXPECT_EQ(StatusMenu::recentTitle(entry(spaced, now), now), std::string(54, 'a') + "…  ·  now");
    EXPECT_EQ(StatusMenu::recentTitle(entry("two\nlines", now), now), "two lines  ·  now");
    // Characters are user-perceived ones.
    std::string emoji;
    for (int i = 0; i < 56; ++i) emoji += "👍🏽";
    EXPECT_EQ(StatusMenu::recentTitle(entry(emoji, now), now), emoji + "  ·  now");

    EXPECT_EQ(StatusMenu::age(now - 60s, now), "1 min. ago");
    EXPECT_EQ(StatusMenu::age(now - 2h, now), "2 hr. ago");
    EXPECT_EQ(StatusMenu::age(now - 72h, now), "3 days ago");
    // Whole weeks below 30 days, then months of 30 days, then years of 365.
    EXPECT_EQ(StatusMenu::age(now - 13 * 24h, now), "1 wk. ago");
    EXPECT_EQ(StatusMenu::age(now - 29 * 24h, now), "4 wk. ago");
    EXPECT_EQ(StatusMenu::age(now - 59 * 24h, now), "1 mo. ago");
    EXPECT_EQ(StatusMenu::age(now - 400 * 24h, now), "1 yr. ago");
    // Each unit from its first whole one.
    const std::pair<std::chrono::seconds, const char*> ages[] = {
        {3599s, "59 min. ago"}, {3600s, "1 hr. ago"},     {86399s, "23 hr. ago"},  {24h, "1 day ago"},
        {7 * 24h - 1s, "6 days ago"}, {7 * 24h, "1 wk. ago"}, {30 * 24h - 1s, "4 wk. ago"}, {30 * 24h, "1 mo. ago"},
        {365 * 24h - 1s, "12 mo. ago"}, {365 * 24h, "1 yr. ago"}, {730 * 24h, "2 yr. ago"},
    };
    for (const auto& [ago, text] : ages) EXPECT_EQ(StatusMenu::age(now - ago, now), text) << ago.count();

    // The copied text keeps its line feeds.
    StatusMenuInputs in;
    in.warm = {WarmProgress::Phase::ready, 1};
    in.recent = {entry("a\nb", now)};
    std::string copied;
    StatusActions a;
    a.copy = [&](const std::string& t) { copied = t; };
    StatusMenu::build(in, a)[6].run();
    EXPECT_EQ(copied, "a\nb");
}
