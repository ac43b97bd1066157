#include "app/Text/Cleanup.hpp"

#include "TestEnvironment.hpp"
#include "TextFixture.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Text/Packs.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace wendlow {
namespace {

Transcript tokensFor(const std::string& text, double pauseAfterSentences = 0.0) {
    Transcript t{text, {}};
    double at = 0.1;
    bool sentenceEnded = false;
    size_t i = 0;
    while (i < text.size()) {
        const size_t j = text.find(' ', i);
        const std::string word = text.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (sentenceEnded) at += pauseAfterSentences;
        t.tokens.push_back({"\u2581" + word, at, at + 0.2, 0.95f});
        at += 0.25;
        sentenceEnded = !word.empty() && (word.back() == '.' || word.back() == '?');
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return t;
}

class CleanupPipeline : public ::testing::Test {
protected:
    void SetUp() override { test::useFixtureWords(); }
    test::TestEnvironment env;
    Cleanup::Settings settings;
};

TEST_F(CleanupPipeline, SentencesThroughEveryStage) {
    struct Case {
        std::string spoken;
        std::vector<std::string> dictionary;
        const char* expected;
    };
    const Case cases[] = {
        {"um so the the launch is, like, next week. is it ready.", {}, "So the launch is next week. Is it ready?"},
        {"email anna at example dot com about the real time update", {}, "Email anna@example.com about the real-time update"},
        {"we need bullet point eggs, milk and bread", {}, "We need:\n- Eggs\n- Milk\n- Bread"},
        {"i met jay son today. he uses cooper netties", {"Jason", "Kubernetes"},
         "I met Jason today. He uses Kubernetes"},
        {"first we plan. second we build. third we ship.", {}, "1. We plan\n2. We build\n3. We ship"},
        {"i have three cats and twenty five dogs", {}, "I have three cats and 25 dogs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cleanup::run(tokensFor(c.spoken), settings, {}, c.dictionary), c.expected) << c.spoken;
}

TEST_F(CleanupPipeline, PauseParagraphsAndTheirSwitch) {
    const auto t = tokensFor("That is done. Now the next part", 1.5);
    EXPECT_EQ(Cleanup::run(t, settings, {}, {}), "That is done.\n\nNow the next part");
    settings.pauseParagraphs = false;
    EXPECT_EQ(Cleanup::run(t, settings, {}, {}), "That is done. Now the next part");
}

TEST_F(CleanupPipeline, StyleSignOffAndCaret) {
    settings.style.punctuation = Style::Punctuation::none;
    settings.style.casing = Style::Casing::lowercase;
    settings.signOff = true;
    settings.signOffText = Prefs::defaultSignOffText;
    EXPECT_EQ(Cleanup::run(Transcript{"Is it ready, Anna?", {}}, settings, Cleaner::Context{"Hi."}, {}),
              " is it ready anna (dictated with Wendlow; spellings may be off)");
}

TEST_F(CleanupPipeline, SwitchesAndCollaborators) {
    settings.voiceCommands = false;
    int numbersCalls = 0;
    Cleanup::Collaborators with;
    with.numbers = [&](const std::string& s) {
        ++numbersCalls;
        return s + " 42";
    };
    EXPECT_EQ(Cleanup::run(Transcript{"new line here", {}}, settings, Cleaner::Context{"Hello"}, {}, with),
              " new line here 42");
    EXPECT_EQ(numbersCalls, 1);
    settings.numbersAsDigits = false;
    Cleanup::run(Transcript{"a b c", {}}, settings, {}, {}, with);
    EXPECT_EQ(numbersCalls, 1);

    settings.leadingSpace = true;
    EXPECT_EQ(Cleanup::run(Transcript{"ok then", {}}, settings, {}, {}), " Ok then");
    // No space before a mark, and none for a dictation that leaves no text.
    EXPECT_EQ(Cleanup::run(Transcript{"(see above)", {}}, settings, {}, {}), "(see above)");
    EXPECT_EQ(Cleanup::run(Transcript{"um", {}}, settings, {}, {}), "");
    EXPECT_EQ(Cleanup::run(Transcript{"ok then", {}}, settings, Cleaner::Context{"Hi."}, {}), " Ok then");
}

TEST_F(CleanupPipeline, PackCorrectionRunsOnLowConfidenceWordsWhenPacksAreOn) {
    Packs::Index::waitForBuilds();
    Packs::Index::install(std::make_shared<Packs::Index>(std::vector<std::string>{"Kubernetes"}, std::vector<std::string>{}));
    Transcript t{"we run kubernetis now", {{"\u2581we", 0, 0.1, 0.99f}, {"\u2581run", 0.2, 0.3, 0.99f},
                                          {"\u2581kubernetis", 0.4, 0.8, 0.4f}, {"\u2581now", 0.9, 1.0, 0.99f}}};
    EXPECT_EQ(Cleanup::run(t, settings, {}, {}), "We run kubernetis now");
    settings.packs = true;
    EXPECT_EQ(Cleanup::run(t, settings, {}, {}), "We run Kubernetes now");
    Packs::Index::install(nullptr);
}

// The debug log lists the words heard with a confidence below 0.85, and only those. It runs in
// a child process of its own, where debugging is on before anything reads the switch.
TEST_F(CleanupPipeline, TheDebugLogListsTheWordsBelowTheConfidenceFloor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Transcript t{"sure bet now", {{"\u2581sure", 0, 0.1, 0.84f}, {"\u2581bet", 0.2, 0.3, 0.85f},
                                        {"\u2581now", 0.4, 0.5, 0.2f}}};
    EXPECT_EXIT(
        {
            ::setenv("WENDLOW_DEBUG", "1", 1);
            Cleanup::run(t, settings, {}, {});
            std::fflush(stderr);
            std::error_code ec;
            std::filesystem::remove_all(env.root(), ec);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "low confidence: sure \\(0\\.84\\) now \\(0\\.20\\)\n");
}

// A replacement found by sound is logged with the lowest confidence of the words it replaced.
TEST_F(CleanupPipeline, ThePackDebugLineGivesTheLowestConfidenceOfTheWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Packs::Index::waitForBuilds();
    Packs::Index::install(std::make_shared<Packs::Index>(std::vector<std::string>{"Kubernetes"}, std::vector<std::string>{}));
    settings.packs = true;
    const Transcript t{"we run kuber netis now", {{"\u2581we", 0, 0.1, 0.99f}, {"\u2581run", 0.2, 0.3, 0.99f},
                                                  {"\u2581kuber", 0.4, 0.6, 0.6f}, {"\u2581netis", 0.6, 0.8, 0.4f},
                                                  {"\u2581now", 0.9, 1.0, 0.99f}}};
    EXPECT_EXIT(
        {
            ::setenv("WENDLOW_DEBUG", "1", 1);
            const bool replaced = Cleanup::run(t, settings, {}, {}) == "We run Kubernetes now";
            std::fflush(stderr);
            std::error_code ec;
            std::filesystem::remove_all(env.root(), ec);
            std::_Exit(replaced ? 0 : 3);
        },
        ::testing::ExitedWithCode(0),
        "pack: \"kuber netis\" \u2192 Kubernetes \\(rank [0-9]\\.[0-9][0-9], confidence 0\\.40\\)\n");
    Packs::Index::install(nullptr);
}

// Tokens that spell under half of the text's characters do not describe it: the text's own
// words are typed. Half of them is still enough (the tokens' words are typed).
TEST_F(CleanupPipeline, TokensCoveringUnderHalfTheTextGiveItsWords) {
    settings.numbersAsDigits = false;
    const Transcript half{"abcde fghij", {{"\u2581abcde", 0, 0.2, 0.9f}}};
    EXPECT_EQ(Cleanup::run(half, settings, {}, {}), "Abcde");
    const Transcript under{"abcde fghijk", {{"\u2581abcde", 0, 0.2, 0.9f}}};
    EXPECT_EQ(Cleanup::run(under, settings, {}, {}), "Abcde fghijk");
}

// "!" ends a sentence as "." and "?" do: a pause of a second after it opens a paragraph, a
// shorter one does not.
TEST_F(CleanupPipeline, AnExclamationMarkEndsAParagraphBeforeALongPause) {
    struct Case {
        const char* first;
        double nextStart;  // the first word ends at 0.25 s
        const char* expected;
    };
    const Case cases[] = {
        {"Great!", 1.25, "Great!\n\nNow we go"},
        {"Great!", 1.234375, "Great! Now we go"},
        {"Great?", 1.25, "Great?\n\nNow we go"},
        {"Great.", 1.25, "Great.\n\nNow we go"},
        {"Great,", 1.25, "Great, Now we go"},
    };
    for (const auto& c : cases) {
        const Transcript t{std::string(c.first) + " Now we go",
                           {{std::string("\u2581") + c.first, 0, 0.25, 0.95f},
                            {"\u2581Now", c.nextStart, c.nextStart + 0.1, 0.95f},
                            {"\u2581we", c.nextStart + 0.2, c.nextStart + 0.3, 0.95f},
                            {"\u2581go", c.nextStart + 0.4, c.nextStart + 0.5, 0.95f}}};
        EXPECT_EQ(Cleanup::run(t, settings, {}, {}), c.expected) << c.first << " " << c.nextStart;
    }
}

// A token that ends before an earlier one does not move the end of what was heard back: the
// pause before the next word is measured from the latest end.
TEST_F(CleanupPipeline, ATokenEndingBeforeAnEarlierOneKeepsTheLatestEnd) {
    const Transcript t{"Done. ok. Next", {{"\u2581Done.", 0, 3.0, 0.95f},
                                          {"\u2581ok.", 0.5, 1.0, 0.95f},
                                          {"\u2581Next", 3.5, 3.75, 0.95f}}};
    EXPECT_EQ(Cleanup::run(t, settings, {}, {}), "Done. Ok. Next");
    const Transcript later{"Done. ok. Next", {{"\u2581Done.", 0, 1.0, 0.95f},
                                              {"\u2581ok.", 0.5, 1.0, 0.95f},
                                              {"\u2581Next", 3.5, 3.75, 0.95f}}};
    EXPECT_EQ(Cleanup::run(later, settings, {}, {}), "Done. Ok.\n\nNext");
}

// The user's dictionary reaches pack correction: a low-confidence word that is one of the
// user's terms is not taken for a pack's term.
TEST_F(CleanupPipeline, TheUserDictionaryReachesPackCorrection) {
    Packs::Index::waitForBuilds();
    Packs::Index::install(std::make_shared<Packs::Index>(std::vector<std::string>{"Kubernetes"}, std::vector<std::string>{}));
    settings.packs = true;
    const Transcript t{"we run kubernetis now", {{"\u2581we", 0, 0.1, 0.99f}, {"\u2581run", 0.2, 0.3, 0.99f},
                                                 {"\u2581kubernetis", 0.4, 0.8, 0.4f}, {"\u2581now", 0.9, 1.0, 0.99f}}};
    EXPECT_EQ(Cleanup::run(t, settings, {}, {}), "We run Kubernetes now");
    EXPECT_EQ(Cleanup::run(t, settings, {}, {"Kubernetis"}), "We run Kubernetis now");
    Packs::Index::install(nullptr);
}

TEST_F(CleanupPipeline, SettingsFromPreferences) {
    Prefs::registerDefaults();
    auto& d = platform::Defaults::standard();
    d.set(Prefs::Key::packs, nlohmann::json::array());
    d.set(Prefs::Key::smartCleanup, true);
    const auto s = Cleanup::Settings::fromPrefs();
    EXPECT_FALSE(s.packs);
    EXPECT_TRUE(s.pauseParagraphs);
    EXPECT_TRUE(s.voiceCommands);
    EXPECT_TRUE(s.numbersAsDigits);
    EXPECT_TRUE(s.smartCleanup);
    EXPECT_FALSE(s.signOff);
    EXPECT_EQ(s.signOffText, Prefs::defaultSignOffText);
    EXPECT_EQ(s.style, Style{});
}

}  // namespace
}  // namespace wendlow
