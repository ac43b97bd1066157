#include "speech/ITN/TextNormalizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using ostrel::TextNormalizer;
using platform::LexicalClass;

namespace {

// A tagger that answers from a script: the class of the word at each offset, and a
// record of the texts it was made for.
struct Script {
    std::map<std::string, LexicalClass> classes;  // word -> class
    std::vector<std::string> taggedTexts;
};

class ScriptedTagger : public platform::LexicalTagger {
public:
    ScriptedTagger(std::string_view text, const Script& script) : text_(text), script_(script) {}
    std::optional<LexicalClass> lexicalClass(std::size_t offset) const override {
        std::size_t end = text_.find_first_of(" .,", offset);
        std::string word(text_.substr(offset, end == std::string_view::npos ? std::string_view::npos : end - offset));
        auto it = script_.classes.find(word);
        if (it == script_.classes.end()) return std::nullopt;
        return it->second;
    }

private:
    std::string_view text_;
    const Script& script_;
};

TextNormalizer scripted(Script& script) {
    return TextNormalizer([&script](std::string_view text) -> std::unique_ptr<platform::LexicalTagger> {
        script.taggedTexts.emplace_back(text);
        return std::make_unique<ScriptedTagger>(text, script);
    });
}

struct FakeMetrics {
    double total = 1.5;
};

struct FakeResult {
    std::string text;
    float confidence = 0.9f;
    double duration = 2.0;
    double processingTime = 0.1;
    std::optional<std::vector<int>> tokenTimings = std::vector<int>{1, 2, 3};
    std::optional<FakeMetrics> performanceMetrics = FakeMetrics{};
    std::optional<std::vector<std::string>> ctcDetectedTerms;
    std::optional<std::vector<std::string>> ctcAppliedTerms;
};

FakeResult resultWith(std::string text) {
    FakeResult r;
    r.text = std::move(text);
    return r;
}

class TextNormalizerTest : public ::testing::Test {
protected:
    void SetUp() override { TextNormalizer::shared().clearRules(); }
    void TearDown() override { TextNormalizer::shared().clearRules(); }
};

}  // namespace

TEST_F(TextNormalizerTest, TextWithoutSymbolWordsMakesNoTagger) {
    Script script;
    auto n = scripted(script);
    EXPECT_EQ(n.normalizeSentence("I have twenty one apples"), "I have 21 apples");
    EXPECT_TRUE(script.taggedTexts.empty());
}

TEST_F(TextNormalizerTest, HiddenWordComesBackInItsCase) {
    Script script;
    script.classes["Dash"] = LexicalClass::Noun;
    script.classes["period"] = LexicalClass::Noun;
    auto n = scripted(script);
    EXPECT_EQ(n.normalizeSentence("add a Dash of salt"), "add a Dash of salt");
    EXPECT_EQ(n.normalizeSentence("a period of twenty days"), "a period of 20 days");
    ASSERT_EQ(script.taggedTexts.size(), 2u);
    EXPECT_EQ(script.taggedTexts[0], "add a Dash of salt");
}

// A symbol word is hidden by the classes of the words around it: after a determiner it is a
// word, after a word the tagger does not know it is the mark.
TEST_F(TextNormalizerTest, TheWordsAroundASymbolWordDecideIt) {
    Script script;
    script.classes["a"] = LexicalClass::Determiner;
    auto n = scripted(script);
    EXPECT_EQ(n.normalizeSentence("hello dash world"), "hello - world");
    EXPECT_EQ(n.normalizeSentence("hello comma world"), "hello , world");
    EXPECT_EQ(n.normalizeSentence("put a comma here"), "put a comma here");
    EXPECT_EQ(n.normalizeSentence("is that a question mark"), "is that a question mark");
    EXPECT_EQ(n.normalizeSentence("is that right question mark"), "is that right ?");
}

TEST_F(TextNormalizerTest, OneWordAndAttachedPunctuationAreNeverMasked) {
    Script script;
    script.classes["period"] = LexicalClass::Noun;
    script.classes["Period"] = LexicalClass::Noun;
    auto n = scripted(script);
    EXPECT_EQ(n.normalizeSentence("period"), ".");
    // "Period." is not one of the words: it is not masked, and the library reads
    // the word before the full stop as its mark.
    EXPECT_EQ(n.normalizeSentence("end Period."), "end ..");
    EXPECT_EQ(script.taggedTexts, std::vector<std::string>{"period"});
}

TEST_F(TextNormalizerTest, SeveralHiddenWordsGetTheirOwnPlaceholders) {
    Script script;
    script.classes["a"] = LexicalClass::Determiner;
    auto n = scripted(script);
    EXPECT_EQ(n.normalizeSentence("a dot then a plus then five dollars"), "a dot then a plus then $5");
}

TEST_F(TextNormalizerTest, NullFromTheInterfaceGivesTheInput) {
    TextNormalizer n;
    const std::string invalid = "twenty \xFF dash one";
    EXPECT_EQ(n.normalizeSentence(invalid), invalid);
    EXPECT_EQ(n.normalizeSentence(invalid, 4), invalid);
    EXPECT_EQ(n.normalize(invalid), invalid);

    FakeResult r = resultWith(invalid);
    FakeResult out = n.normalize(r);
    EXPECT_EQ(out.text, invalid);
    EXPECT_TRUE(out.performanceMetrics.has_value());
}

TEST_F(TextNormalizerTest, ResultKeepsMetricsOnlyWhenTextIsUnchanged) {
    TextNormalizer n;
    FakeResult same = resultWith("hello world");
    EXPECT_TRUE(n.normalize(same).performanceMetrics.has_value());

    FakeResult changed = resultWith("twenty one apples");
    changed.ctcAppliedTerms = std::vector<std::string>{"apples"};
    FakeResult out = n.normalize(changed);
    EXPECT_EQ(out.text, "21 apples");
    EXPECT_FALSE(out.performanceMetrics.has_value());
    EXPECT_EQ(out.tokenTimings, changed.tokenTimings);
    EXPECT_EQ(out.ctcAppliedTerms, changed.ctcAppliedTerms);
    EXPECT_FLOAT_EQ(out.confidence, 0.9f);
    EXPECT_DOUBLE_EQ(out.duration, 2.0);
}

TEST_F(TextNormalizerTest, RulesAndVersion) {
    auto& n = TextNormalizer::shared();
    EXPECT_EQ(n.version(), std::optional<std::string>("0.3.0"));
    EXPECT_TRUE(n.isNativeAvailable);
    EXPECT_TRUE(n.isTnAvailable);
    n.addRule("Open AI", "OpenAI");
    n.addRule("open ai", "OpenAI");
    EXPECT_EQ(n.ruleCount(), 1);
    EXPECT_EQ(n.normalizeSentence("I use open ai"), "I use OpenAI");
    EXPECT_TRUE(n.removeRule("OPEN AI"));
    EXPECT_FALSE(n.removeRule("OPEN AI"));
    EXPECT_EQ(n.ruleCount(), 0);
}

TEST_F(TextNormalizerTest, SpanLimitIsPassedOn) {
    TextNormalizer n;
    EXPECT_EQ(n.normalizeSentence("five dollars", 1), "5 dollars");
    EXPECT_EQ(n.normalizeSentence("five dollars", 0), "$5");
}

TEST_F(TextNormalizerTest, DefaultLexiconHidesSymbolNouns) {
    TextNormalizer n;
    EXPECT_EQ(n.normalizeSentence("for a period of time"), "for a period of time");
    EXPECT_EQ(n.normalizeSentence("five percent"), "5 percent");
    EXPECT_EQ(n.normalizeSentence("the grace period ends today"), "the grace period ends today");
}

// Each symbol word is classed where it stands: the tagger is asked about the words around the
// second "period", not about the first one's place.
TEST_F(TextNormalizerTest, ASecondSymbolWordIsClassedWhereItStands) {
    TextNormalizer n;
    EXPECT_EQ(n.normalizeSentence("the period ends at ten period"), "the period ends at 10 .");
    EXPECT_EQ(n.normalizeSentence("put a comma here comma please"), "put a comma here , please");

    struct Asking : platform::LexicalTagger {
        std::vector<std::size_t>* asked;
        std::optional<LexicalClass> lexicalClass(std::size_t offset) const override {
            asked->push_back(offset);
            return offset == 7 ? std::optional(LexicalClass::Determiner) : std::nullopt;
        }
    };
    std::vector<std::size_t> asked;
    TextNormalizer recording([&](std::string_view) -> std::unique_ptr<platform::LexicalTagger> {
        auto t = std::make_unique<Asking>();
        t->asked = &asked;
        return t;
    });
    EXPECT_EQ(recording.normalizeSentence("period a period"), ". a period");
    EXPECT_NE(std::find(asked.begin(), asked.end(), 7u), asked.end());
}

// Past the private-use placeholders a symbol word is no longer hidden.
TEST_F(TextNormalizerTest, HiddenWordsStopAtTheLastPlaceholder) {
    Script script;
    script.classes["a"] = LexicalClass::Determiner;
    auto n = scripted(script);
    for (std::size_t count : {6400u, 6401u}) {
        std::string text;
        for (std::size_t k = 0; k < count; ++k) text += "a dot ";
        text += "end";
        const std::string out = n.normalizeSentence(text);
        std::size_t dots = 0;
        for (auto p = out.find("dot"); p != std::string::npos; p = out.find("dot", p + 1)) ++dots;
        EXPECT_EQ(dots, 6400u) << count;
        EXPECT_EQ(out.find('.') != std::string::npos, count == 6401) << count;
    }
}

// Whether a line speaks a sentence or clause mark, as the cleanup asks before it sends the
// line here: symbols ("dash") and marks used as words do not count.
TEST_F(TextNormalizerTest, SpeaksAClauseMark) {
    TextNormalizer n;
    const std::pair<const char*, bool> cases[] = {
        {"call me period", true},      {"dear sam comma", true},       {"is it ready question mark", true},
        {"see open parenthesis", true}, {"period", true},              {"the period of time", false},
        {"put a comma here", false},   {"john dot smith", false},      {"five dash six", false},
        {"hello world", false},        {"", false},                    {"the period ends at ten period", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(n.speaksClauseMark(text), expected) << text;
    TextNormalizer untagged([](std::string_view) { return std::unique_ptr<platform::LexicalTagger>(); });
    EXPECT_FALSE(untagged.speaksClauseMark("call me period"));
    EXPECT_EQ(untagged.normalizeSentence("a period of time"), "a . of time");
}

// The interface reads a string up to a NUL: every member keeps what comes after one.
TEST_F(TextNormalizerTest, TextAfterANulIsKept) {
    TextNormalizer n;
    using namespace std::string_literals;
    EXPECT_EQ(n.normalizeSentence("\0abc twenty five"s), "\0abc 25"s);
    EXPECT_EQ(n.normalizeSentence("twenty five\0\0a period of time"s, 0), "25\0\0a period of time"s);
    EXPECT_EQ(n.normalize("twenty five\0twenty five"s), "25\0" "25"s);
    EXPECT_EQ(n.tnNormalize("$5\0$5"s), "five dollars\0five dollars"s);
    EXPECT_EQ(n.tnNormalizeSentence("It costs $5.\0ok"s), "It costs five dollars.\0ok"s);
    EXPECT_EQ(n.normalize(resultWith("\0twenty five"s)).text, "\0" "25"s);
    // A piece the interface cannot read stays as it was; the others are written.
    EXPECT_EQ(n.normalizeSentence("\xFF twenty\0twenty five"s), "\xFF twenty\0" "25"s);
}

TEST_F(TextNormalizerTest, WrittenToSpokenMembers) {
    TextNormalizer n;
    EXPECT_EQ(n.tnNormalize("$5.25"), "five dollars twenty five cents");
    EXPECT_EQ(n.tnNormalizeSentence("It costs $5.25 today."), "It costs five dollars twenty five cents today.");
    const std::string invalid = "$5 \xFF";
    EXPECT_EQ(n.tnNormalize(invalid), invalid);
    EXPECT_EQ(n.tnNormalizeSentence(invalid), invalid);
}
