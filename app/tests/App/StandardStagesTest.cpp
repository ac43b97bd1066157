// The application's cleanup rules as the dictation pipeline runs them.

#include "Text/TextFixture.hpp"
#include "ControllerHarness.hpp"
#include "app/App/CleanupStages.hpp"
#include "app/Text/Packs.hpp"

#include <gtest/gtest.h>

namespace wendlow::test {
namespace {

// One token per word ("▁" + word), 0.25 s apart; `pause` more seconds after each sentence end.
Transcript spoken(const std::string& text, double pause = 0.0, float confidence = 0.95f) {
    Transcript t{text, {}};
    double at = 0.1;
    bool ended = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t j = text.find(' ', i);
        const std::string word = text.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (ended) at += pause;
        t.tokens.push_back({"\u2581" + word, at, at + 0.2, confidence});
        at += 0.25;
        ended = !word.empty() && (word.back() == '.' || word.back() == '?');
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return t;
}

// Every stage with every optional one on, in the order the pipeline calls them.
std::string runAll(const CleanupStages& s, const Transcript& t, const std::vector<std::string>& terms = {},
                   const std::optional<std::string>& caret = std::nullopt, bool signOff = false) {
    std::string text = t.text;
    if (!t.tokens.empty()) text = s.paragraphs(s.packsCorrect(s.words(t.text, t.tokens), terms), 1.0);
    const Style style = s.currentStyle();
    text = s.clean(text, style);
    text = s.commands(text);
    text = s.numbers(text);
    text = s.joinStops(s.joinSpoken(text));
    text = s.vocabulary(terms, text);
    text = s.grammar(text, style);
    text = s.finish(style, text);
    if (signOff) text = s.signedText(text);
    return s.fit(text, caret, style);
}

class StandardStages : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        useFixtureWords();
        Packs::Index::waitForBuilds();
        Packs::Index::install(nullptr);
    }
    void TearDown() override { Packs::Index::install(nullptr); }

    TestEnvironment env;
    CleanupStages stages = CleanupStages::standard();
};

TEST_F(StandardStages, RepresentativeDictationsThroughEveryRule) {
    struct Case {
        const char* said;
        std::vector<std::string> terms;
        const char* typed;
    };
    const Case cases[] = {
        // Hesitations, stutters and discourse fillers; a question gets its mark.
        {"um so the the launch is, like, next week. is it ready.", {}, "So the launch is next week. Is it ready?"},
        // A spoken address, and a compound modifier.
        {"email anna at example dot com about the real time update", {},
         "Email anna@example.com about the real-time update"},
        // Structure: a spoken list and spoken steps.
        {"we need bullet point eggs, milk and bread", {}, "We need:\n- Eggs\n- Milk\n- Bread"},
        {"first we plan. second we build. third we ship.", {}, "1. We plan\n2. We build\n3. We ship"},
        // Numbers as digits, small counts kept as words.
        {"i have three cats and twenty five dogs", {}, "I have three cats and 25 dogs"},
        // The user's dictionary.
        {"i met jay son today. he uses cooper netties", {"Jason", "Kubernetes"}, "I met Jason today. He uses Kubernetes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runAll(stages, spoken(c.said), c.terms), c.typed) << c.said;
        // The same text without token timings goes the same way.
        EXPECT_EQ(runAll(stages, Transcript{c.said, {}}, c.terms), c.typed) << c.said;
    }
}

TEST_F(StandardStages, WordsFromTokensCarryGapsAndTheLowestConfidence) {
    const std::vector<Transcript::Token> tokens{
        {"\u2581he", 0.2, 0.3, 0.9f}, {"llo", 0.3, 0.4, 0.6f}, {"\u2581world", 1.5, 1.8, 0.95f}};
    const auto words = stages.words("hello world", tokens);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], (PipelineWord{"hello", 0.2, 0.6f}));
    EXPECT_EQ(words[1].text, "world");
    EXPECT_NEAR(words[1].gapBefore, 1.1, 1e-9);
    EXPECT_FLOAT_EQ(words[1].confidence, 0.95f);
}

TEST_F(StandardStages, PausesAfterASentenceBecomeParagraphs) {
    EXPECT_EQ(runAll(stages, spoken("That is done. Now the next part", 1.5)), "That is done.\n\nNow the next part");
    EXPECT_EQ(runAll(stages, spoken("That is done. Now the next part", 0.2)), "That is done. Now the next part");
}

TEST_F(StandardStages, PackTermsReplaceDoubtfulWords) {
    const Transcript t{"we run kubernetis now",
                       {{"\u2581we", 0, 0.1, 0.99f},
                        {"\u2581run", 0.2, 0.3, 0.99f},
                        {"\u2581kubernetis", 0.4, 0.8, 0.4f},
                        {"\u2581now", 0.9, 1.0, 0.99f}}};
    EXPECT_EQ(runAll(stages, t), "We run kubernetis now");  // no index installed yet
    Packs::Index::install(std::make_shared<Packs::Index>(std::vector<std::string>{"Kubernetes"}, std::vector<std::string>{}));
    EXPECT_EQ(runAll(stages, t), "We run Kubernetes now");
}

TEST_F(StandardStages, FitsTheStartToTheTextBeforeTheCaret) {
    struct Case {
        std::optional<std::string> caret;
        const char* typed;
    };
    const Case cases[] = {
        {std::nullopt, "Thanks for the update"},
        {"", "Thanks for the update"},
        {"Hi.", " Thanks for the update"},
        {"Hi. ", "Thanks for the update"},
        {"Well", " thanks for the update"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runAll(stages, Transcript{"thanks for the update", {}}, {}, c.caret), c.typed)
            << (c.caret ? "\"" + *c.caret + "\"" : "absent");
}

TEST_F(StandardStages, StyleAndSignOffComeFromThePreferences) {
    EXPECT_EQ(stages.currentStyle(), Style{});
    auto& d = platform::Defaults::standard();
    d.set(Prefs::Key::casing, "lowercase");
    d.set(Prefs::Key::punctuation, "none");
    d.set(Prefs::Key::removeFillers, false);
    const Style style = stages.currentStyle();
    EXPECT_EQ(style.casing, Style::Casing::lowercase);
    EXPECT_EQ(style.punctuation, Style::Punctuation::none);
    EXPECT_FALSE(style.removeFillers);
    EXPECT_EQ(runAll(stages, Transcript{"Is it ready, Anna?", {}}, {}, "Hi.", true),
              " is it ready anna " + std::string(Prefs::defaultSignOffText));
    d.set(Prefs::Key::signOffText, "  -- sent by voice ");
    EXPECT_EQ(stages.signedText("See you"), "See you -- sent by voice");
}

// The controller's pipeline over the standard stages, with its switches.
TEST_F(StandardStages, PipelineInsertsTheCleanedText) {
    Harness h;
    h.dictionary = {"Kubernetes"};
    h.transcriber->result = spoken("um so we we ship cooper netties in twenty five days");
    h.press();
    h.controller->finish(take(1.0, 0.3f));
    h.settle();
    ASSERT_EQ(h.inserter->inserted.size(), 1u);
    EXPECT_EQ(h.inserter->inserted[0], "So we ship Kubernetes in 25 days");

    h.set(Prefs::Key::numbersAsDigits, false);
    h.set(Prefs::Key::removeFillers, false);
    h.inserter->target->textBeforeCaret = "Plan:";
    h.advance(3);
    h.press();
    h.controller->finish(take(1.0, 0.3f));
    h.settle();
    ASSERT_EQ(h.inserter->inserted.size(), 2u);
    // After a colon the sentence goes on: the common first word is lower-cased.
    EXPECT_EQ(h.inserter->inserted[1], " um so we ship Kubernetes in twenty five days");
}

}  // namespace
}  // namespace wendlow::test
