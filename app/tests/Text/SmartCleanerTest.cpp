#include "app/Text/SmartCleaner.hpp"

#include "TestEnvironment.hpp"
#include "TextFixture.hpp"
#include "app/Text/Cleanup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>

namespace wendlow {
namespace {

using platform::GenerationOptions;
using platform::LanguageModel;

// A scripted model: each request takes the next step, which may advance the virtual clock
// (a slow model), fail, or answer.
struct Script {
    struct Step {
        double seconds = 0.1;
        std::optional<std::string> answer;  // none: the model fails
        bool ignoresStop = false;            // answers even when asked to stop
    };
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    LanguageModel::Availability availability = LanguageModel::Availability::ready();
    std::deque<Step> steps;
    std::vector<std::string> sessions;  // instructions of every session made
    std::vector<std::string> prompts;
    std::vector<GenerationOptions> options;
    int prewarms = 0;
};

class ScriptedSession : public platform::LanguageModelSession {
public:
    ScriptedSession(std::shared_ptr<Script> s, std::string instructions) : s_(std::move(s)), instructions_(std::move(instructions)) {}
    void prewarm() override { ++s_->prewarms; }
    std::string respond(const std::string& prompt, const GenerationOptions& options, std::stop_token stop) override {
        s_->prompts.push_back(prompt);
        s_->options.push_back(options);
        if (instructions_ == "Return the text unchanged.") return prompt;  // the warm-up
        Script::Step step = s_->steps.empty() ? Script::Step{} : s_->steps.front();
        if (!s_->steps.empty()) s_->steps.pop_front();
        s_->clock->advance(platform::seconds(step.seconds));
        if (stop.stop_requested() && !step.ignoresStop) throw platform::Cancelled();
        if (!step.answer) throw platform::Error("model failed");
        return *step.answer;
    }

private:
    std::shared_ptr<Script> s_;
    std::string instructions_;
};

class ScriptedModel : public LanguageModel {
public:
    explicit ScriptedModel(std::shared_ptr<Script> s) : s_(std::move(s)) {}
    Availability availability() const override { return s_->availability; }
    std::shared_ptr<platform::LanguageModelSession> makeSession(const std::string& instructions) override {
        s_->sessions.push_back(instructions);
        return std::make_shared<ScriptedSession>(s_, instructions);
    }

private:
    std::shared_ptr<Script> s_;
};

class SmartCleanerTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = std::make_shared<Script>();
        cleaner = std::make_unique<SmartCleaner>(SmartCleaner::Environment{
            std::make_shared<ScriptedModel>(script), script->clock, [](std::function<void()> job) { job(); }});
        cleaner->style = Style{};
    }
    // Past the first dictation, which only starts the warm-up.
    void warm() {
        cleaner->prewarm();
        script->prompts.clear();
        script->options.clear();
    }

    test::TestEnvironment env;
    std::shared_ptr<Script> script;
    std::unique_ptr<SmartCleaner> cleaner;
    const std::string text = "so the launch is on wednesday";
};

TEST_F(SmartCleanerTest, ShortTextsAndTheFirstDictationAskNothing) {
    EXPECT_EQ(cleaner->clean("two words"), std::nullopt);
    EXPECT_TRUE(script->sessions.empty());
    EXPECT_EQ(cleaner->clean(text), std::nullopt);  // not warmed: starts the prewarm
    EXPECT_TRUE(cleaner->warmedOnce());
    EXPECT_TRUE(cleaner->hasSession());
    ASSERT_EQ(script->prompts.size(), 1u);  // only the warm-up request
    EXPECT_EQ(script->prompts[0], "so um the launch is wednesday");
    EXPECT_EQ(script->options[0].maximumResponseTokens, 24);
}

TEST_F(SmartCleanerTest, AnAnswerInTimeIsValidatedAndANewSessionPrepared) {
    warm();
    script->steps.push_back({0.3, "\"So the launch is on Wednesday.\""});
    EXPECT_EQ(cleaner->clean(text), "So the launch is on Wednesday.");
    ASSERT_EQ(script->prompts.size(), 1u);
    EXPECT_EQ(script->prompts[0], text);
    EXPECT_TRUE(script->options[0].greedy);
    EXPECT_FALSE(script->options[0].temperature);
    EXPECT_EQ(script->options[0].maximumResponseTokens, 64);
    EXPECT_TRUE(cleaner->hasSession());
    EXPECT_EQ(SmartCleaner::costNote(), " Adds about 0.3 s per dictation.");
}

TEST_F(SmartCleanerTest, TokenCapFollowsTheTextLength) {
    warm();
    const std::string long200(200, 'a');
    const std::string text200 = "a b " + long200.substr(4);
    script->steps.push_back({0.1, text200});
    cleaner->clean(text200);
    EXPECT_EQ(script->options.back().maximumResponseTokens, 112);
}

TEST_F(SmartCleanerTest, TwoLateAnswersInARowRestFor120Seconds) {
    warm();
    script->steps.push_back({1.0, "too late"});
    EXPECT_EQ(cleaner->clean(text), std::nullopt);
    EXPECT_EQ(cleaner->strikes(), 1);
    script->steps.push_back({0.1, std::nullopt});  // an error counts too
    EXPECT_EQ(cleaner->clean(text), std::nullopt);
    EXPECT_EQ(cleaner->strikes(), 0);
    const size_t asked = script->prompts.size();
    script->clock->advance(platform::seconds(119));
    EXPECT_EQ(cleaner->clean(text), std::nullopt);
    EXPECT_EQ(script->prompts.size(), asked);  // resting: the model is not asked
    script->clock->advance(platform::seconds(1));  // 120 s after the second strike
    script->steps.push_back({0.1, text});
    EXPECT_EQ(cleaner->clean(text), text);
}

// A model that answers after the deadline without heeding the stop: the answer is dropped
// and counts as a strike; one just before the deadline is used.
TEST_F(SmartCleanerTest, AnAnswerAfterItsTimeLimitCountsAsAStrike) {
    warm();
    script->steps.push_back({0.875, "So the launch is on Wednesday.", true});
    EXPECT_EQ(cleaner->clean(text), "So the launch is on Wednesday.");
    EXPECT_EQ(cleaner->strikes(), 0);
    script->steps.push_back({0.9, "So the launch is on Wednesday.", true});
    EXPECT_EQ(cleaner->clean(text), std::nullopt);
    EXPECT_EQ(cleaner->strikes(), 1);
    script->steps.push_back({2.0, "So the launch is on Wednesday.", true});
    EXPECT_EQ(cleaner->clean(text), std::nullopt);
    EXPECT_EQ(cleaner->strikes(), 0);  // the second strike: resting
    EXPECT_EQ(cleaner->clean(text), std::nullopt);
}

TEST_F(SmartCleanerTest, AnAnswerBetweenFailuresResetsTheCount) {
    warm();
    script->steps = {{1.0, "x"}, {0.1, "Hi"}, {1.0, "x"}};
    EXPECT_EQ(cleaner->clean(text), std::nullopt);
    EXPECT_EQ(cleaner->clean(text), std::nullopt);  // answered but rejected by length: no strike
    EXPECT_EQ(cleaner->strikes(), 0);
    EXPECT_EQ(cleaner->clean(text), std::nullopt);
    EXPECT_EQ(cleaner->strikes(), 1);
}

TEST_F(SmartCleanerTest, ChangedStyleOrDictionaryRebuildsTheSession) {
    warm();
    const size_t before = script->sessions.size();
    cleaner->dictionary = {"Wendlow"};
    script->steps.push_back({0.1, text});
    cleaner->clean(text);
    // One session rebuilt for the new instructions, one prepared after the edit.
    ASSERT_EQ(script->sessions.size(), before + 2);
    EXPECT_NE(script->sessions[before].find("sounds like them: Wendlow"), std::string::npos);
}

// The cleanup hands the model its style and dictionary when smart cleanup is on, and spells
// the model's answer with the dictionary again.
TEST_F(SmartCleanerTest, TheCleanupHandsItsStyleAndDictionaryAndSpellsTheAnswer) {
    test::useFixtureWords();
    warm();
    Cleanup::Settings settings;
    settings.smartCleanup = true;
    settings.style.tone = Style::Tone::formal;
    Cleanup::Collaborators with;
    with.smart = cleaner.get();
    script->steps.push_back({0.1, "so the launch is on wednesday with jay son"});
    EXPECT_EQ(Cleanup::run(Transcript{"so the launch is on wednesday with anna", {}}, settings, {}, {"Jason"}, with),
              "So the launch is on wednesday with Jason");
    EXPECT_EQ(cleaner->style, settings.style);
    EXPECT_EQ(cleaner->dictionary, std::vector<std::string>{"Jason"});
    const size_t asked = script->prompts.size();
    settings.smartCleanup = false;
    EXPECT_EQ(Cleanup::run(Transcript{"so the launch is on wednesday with anna", {}}, settings, {}, {"Jason"}, with),
              "So the launch is on wednesday with anna");
    EXPECT_EQ(script->prompts.size(), asked);
}

TEST_F(SmartCleanerTest, UnavailableModelDoesNothing) {
    script->availability = LanguageModel::Availability::unavailable(LanguageModel::Unavailable::modelNotReady);
    cleaner->prewarm();
    EXPECT_FALSE(cleaner->warmedOnce());
    EXPECT_EQ(cleaner->clean(text), std::nullopt);
    EXPECT_FALSE(platform::LanguageModel::systemDefault()->isAvailable());
    EXPECT_EQ(SmartCleaner::status().kind, SmartCleaner::Status::Case::notEligible);
}

TEST(SmartCleanerRules, Validate) {
    const std::string in(100, 'x');
    EXPECT_TRUE(SmartCleaner::validate(in, std::string(41, 'y')));
    EXPECT_TRUE(SmartCleaner::validate(in, std::string(149, 'y')));
    EXPECT_FALSE(SmartCleaner::validate(in, std::string(40, 'y')));
    EXPECT_FALSE(SmartCleaner::validate(in, std::string(150, 'y')));
    EXPECT_EQ(SmartCleaner::validate("so it works", "  \"So it works.\"\n"), "So it works.");
    for (const char* opening : {"Here is it all", "HERE'S THE text", "Cleaned text: a", "Sure, it works", "As an AI ok"})
        EXPECT_FALSE(SmartCleaner::validate("so it works fine", opening)) << opening;
    EXPECT_FALSE(SmartCleaner::validate("abc", "  "));
    EXPECT_EQ(SmartCleaner::validate("ab", "\"a\""), "a");  // the quotes of a one-character answer go too
}

TEST(SmartCleanerRules, InstructionsAndCostNote) {
    std::vector<std::string> many;
    for (int i = 0; i < 70; ++i) many.push_back("T" + std::to_string(i));
    const std::string withTerms = SmartCleaner::instructions(Style{}, many);
    EXPECT_NE(withTerms.find(", T59"), std::string::npos);
    EXPECT_EQ(withTerms.find("T60"), std::string::npos);
    const std::string plain = SmartCleaner::instructions(Style{}, {});
    EXPECT_EQ(plain.find("These names"), std::string::npos);
    EXPECT_EQ(plain.substr(0, 24), "You are a dictation edit");
    EXPECT_NE(plain.find("\n- Keep the speaker's own words and rhythm. Do not rephrase."), std::string::npos);
    EXPECT_NE(plain.back(), '\n');

    EXPECT_EQ(SmartCleaner::costNote(std::nullopt), " Adds up to about a second per dictation.");
    EXPECT_EQ(SmartCleaner::costNote(platform::milliseconds(120)), " Adds under 0.2 s per dictation.");
    EXPECT_EQ(SmartCleaner::costNote(platform::milliseconds(149)), " Adds under 0.2 s per dictation.");
    EXPECT_EQ(SmartCleaner::costNote(platform::milliseconds(150)), " Adds about 0.1 s per dictation.");
    EXPECT_EQ(SmartCleaner::costNote(platform::milliseconds(1340)), " Adds about 1.3 s per dictation.");
    EXPECT_EQ(SmartCleaner::costNote(platform::milliseconds(640)), " Adds about 0.6 s per dictation.");
}

TEST(SmartCleanerRules, StatusTitlesAndDetails) {
    using S = SmartCleaner::Status;
    EXPECT_EQ(S::of(S::Case::ready).title(), "The on-device language model is ready");
    EXPECT_EQ(S::withMessage(S::Case::other, "Busy").detail(), "Busy. Cleanup uses the built-in rules meanwhile.");
    EXPECT_EQ(S::mismatch("German", "English").detail().substr(0, 52), "The assistant is set to German and the system to Eng");
}

class Eligibility : public ::testing::Test {
protected:
    SmartCleaner::Eligibility::Sources sources(const std::string& statusEntries, int answer = 2) {
        SmartCleaner::Eligibility::Sources s;
        s.file = env.root() / "eligibility.plist";
        std::ofstream(s.file) << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>OS_ELIGIBILITY_DOMAIN_GREYMATTER</key><dict>"
                                 "<key>os_eligibility_answer_t</key><integer>"
                              << answer << "</integer><key>status</key><dict>" << statusEntries
                              << "</dict></dict></dict></plist>\n";
        s.siriLanguage = "de";
        s.preferredLanguages = {"en"};
        return s;
    }
    static std::string entry(const std::string& key, int v) {
        return "<key>" + key + "</key><integer>" + std::to_string(v) + "</integer>";
    }
    test::TestEnvironment env;
};

TEST_F(Eligibility, ExplainsWhyTheModelIsNotReady) {
    using S = SmartCleaner::Status;
    using E = SmartCleaner::Eligibility;
    SmartCleaner::Eligibility::Sources missing;
    missing.file = env.root() / "none.plist";
    EXPECT_EQ(E::explainNotReady(missing), S::of(S::Case::downloading));
    EXPECT_EQ(E::explainNotReady(sources(entry("OS_ELIGIBILITY_INPUT_X", 2), 3)), S::of(S::Case::downloading));
    EXPECT_EQ(E::explainNotReady(sources("")), S::of(S::Case::downloading));

    const auto mismatch = E::explainNotReady(sources(entry("OS_ELIGIBILITY_INPUT_COUNTRY_BILLING", 2) +
                                                     entry("OS_ELIGIBILITY_INPUT_DEVICE_AND_SIRI_LANGUAGE_MATCH", 2)));
    EXPECT_EQ(mismatch.kind, S::Case::languageMismatch);
    EXPECT_FALSE(mismatch.siri.empty());
    EXPECT_FALSE(mismatch.mac.empty());

    EXPECT_EQ(E::explainNotReady(sources(entry("OS_ELIGIBILITY_INPUT_COUNTRY_LOCATION", 2))),
              S::withMessage(S::Case::blocked, "The on-device language model isn't offered in this region yet."));
    EXPECT_EQ(E::explainNotReady(sources(entry("OS_ELIGIBILITY_INPUT_EXTERNAL_BOOT_DRIVE", 2))),
              S::withMessage(S::Case::blocked, "The on-device language model doesn't run from an external boot drive."));
    EXPECT_EQ(E::explainNotReady(sources(entry("OS_ELIGIBILITY_INPUT_DEVICE_CLASS", 2))), S::of(S::Case::notEligible));
    EXPECT_EQ(E::explainNotReady(sources(entry("OS_ELIGIBILITY_INPUT_SOMETHING", 2) + entry("OS_X", 1))),
              S::withMessage(S::Case::blocked, "The system reports this computer isn't eligible right now."));
    EXPECT_EQ(E::explainNotReady(sources(entry("OS_ELIGIBILITY_INPUT_SOMETHING", 1))), S::of(S::Case::downloading));
    // Text and data values beside the answers are read (and passed over), not a broken file.
    EXPECT_EQ(E::explainNotReady(sources("<key>note</key><string>checked</string><key>blob</key><data>AAAA</data>" +
                                         entry("OS_ELIGIBILITY_INPUT_COUNTRY_LOCATION", 2))),
              S::withMessage(S::Case::blocked, "The on-device language model isn't offered in this region yet."));
    // An array beside the answers is read to its end too.
    EXPECT_EQ(E::explainNotReady(sources("<key>list</key><array><string>a</string><integer>1</integer></array>" +
                                         entry("OS_ELIGIBILITY_INPUT_COUNTRY_LOCATION", 2))),
              S::withMessage(S::Case::blocked, "The on-device language model isn't offered in this region yet."));
    EXPECT_EQ(E::displayName("its language"), "its language");
}

TEST_F(Eligibility, NamesTheLanguageOrRegionThatFails) {
    using S = SmartCleaner::Status;
    using E = SmartCleaner::Eligibility;
    const std::string region = "The on-device language model isn't offered in this region yet.";
    EXPECT_EQ(E::explainNotReady(sources(entry("OS_ELIGIBILITY_INPUT_SIRI_LANGUAGE", 2))),
              S::withMessage(S::Case::blocked, "The assistant's language (" + E::displayName("de") +
                                                   ") isn't one the on-device language model supports yet; English "
                                                   "(United States) is the safe choice."));
    EXPECT_EQ(E::explainNotReady(sources(entry("OS_ELIGIBILITY_INPUT_DEVICE_LANGUAGE", 2))),
              S::withMessage(S::Case::blocked, "The system's language (" + E::displayName("en") +
                                                   ") isn't one the on-device language model supports yet."));
    EXPECT_EQ(E::explainNotReady(sources(entry("OS_ELIGIBILITY_INPUT_REGION_CODE", 2))),
              S::withMessage(S::Case::blocked, region));
    EXPECT_EQ(E::explainNotReady(sources(entry("OS_ELIGIBILITY_INPUT_GENERATIVE_MODEL_SYSTEM", 2))),
              S::of(S::Case::notEligible));
    // Comments and real numbers are read past; a dictionary entry without its key breaks the file.
    EXPECT_EQ(E::explainNotReady(sources("<!-- checked --> <key>score</key><real>0.5</real>" +
                                         entry("OS_ELIGIBILITY_INPUT_COUNTRY_LOCATION", 2))),
              S::withMessage(S::Case::blocked, region));
    EXPECT_EQ(E::explainNotReady(sources("<string>loose</string>" + entry("OS_ELIGIBILITY_INPUT_COUNTRY_LOCATION", 2))),
              S::of(S::Case::downloading));
}

// The user's preferred languages come from LANGUAGE, a list separated by colons.
TEST(SmartCleanerEligibilitySources, PreferredLanguagesFromTheLanguageList) {
    const char* before = std::getenv("LANGUAGE");
    const std::string saved = before ? before : "";
    setenv("LANGUAGE", "fr_FR:de::es", 1);
    const auto s = SmartCleaner::Eligibility::Sources::system();
    if (before) setenv("LANGUAGE", saved.c_str(), 1);
    else unsetenv("LANGUAGE");
    EXPECT_EQ(s.preferredLanguages, (std::vector<std::string>{"fr_FR", "de", "es"}));
}

}  // namespace
}  // namespace wendlow
