#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/TTS/SSML/SSMLProcessor.hpp"
#include "speech/TTS/SSML/SSMLTagParser.hpp"

namespace ostrel {
namespace {

TEST(SSMLProcessorTest, PhonemeElementGivesTextAndOverride) {
    const auto r = SSMLProcessor::process("I say <phoneme alphabet='ipa' ph='t ə m ɑ t o'>tomato</phoneme>.");
    EXPECT_EQ(r.text, "I say tomato.");
    ASSERT_EQ(r.phoneticOverrides.size(), 1u);
    const auto& o = r.phoneticOverrides[0];
    EXPECT_EQ(o.wordIndex, 2);
    EXPECT_EQ(o.tokens, (std::vector<std::string>{"t", "ə", "m", "ɑ", "t", "o"}));
    EXPECT_EQ(o.scalarTokens.size(), 11u);
    EXPECT_EQ(o.scalarTokens[1], " ");
    EXPECT_EQ(o.scalarTokens[2], "ə");
    EXPECT_EQ(o.raw, "t ə m ɑ t o");
    EXPECT_EQ(o.word, "tomato");
}

TEST(SSMLProcessorTest, PhonemeAttributesAndQuotes) {
    auto one = SSMLProcessor::process("<phoneme ph='təˈmɑːtoʊ'> tomato </phoneme>");
    EXPECT_EQ(one.text, " tomato ");
    ASSERT_EQ(one.phoneticOverrides.size(), 1u);
    EXPECT_EQ(one.phoneticOverrides[0].tokens, (std::vector<std::string>{"təˈmɑːtoʊ"}));
    EXPECT_EQ(one.phoneticOverrides[0].word, "tomato");
    EXPECT_EQ(one.phoneticOverrides[0].wordIndex, 0);

    auto mixed = SSMLProcessor::process("say <phoneme ph='a b\">x</phoneme>");
    ASSERT_EQ(mixed.phoneticOverrides.size(), 1u);
    EXPECT_EQ(mixed.phoneticOverrides[0].raw, "a b");

    auto noPh = SSMLProcessor::process("say <phoneme alphabet='ipa'>x</phoneme>");
    EXPECT_EQ(noPh.text, "say <phoneme alphabet='ipa'>x</phoneme>");
    EXPECT_TRUE(noPh.phoneticOverrides.empty());
}

TEST(SSMLProcessorTest, TextCases) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Hello", "Hello"},
        {"<SUB ALIAS='World Health Organization'>WHO</SUB>", "World Health Organization"},
        {"<say-as interpret-as='date' format='dmy'>25/12/2024</say-as>", "twenty-fifth December twenty twenty-four"},
        {"<say-as interpret-as='characters'>NASA</say-as>", "N A S A"},
        {"<say-as interpret-as='unknown'> 12 </say-as>", " 12 "},
        {"<say-as interpret-as='cardinal'>3.7</say-as>", "three point seven"},
        {"<speak>Hi <break time='1s'/> there</speak>", "<speak>Hi <break time='1s'/> there</speak>"},
        // Nested: only the inner element matches; the outer markup stays.
        {"<say-as interpret-as='characters'><sub alias='x'>y</sub></say-as>",
         "<say-as interpret-as='characters'>x</say-as>"},
        // Malformed: unclosed element, unterminated opening tag.
        {"a <sub alias='b'>c", "a <sub alias='b'>c"},
        {"a <sub alias='b'c</sub>", "a <sub alias='b'c</sub>"},
        {"1 < 2 <sub alias='two'>2</sub>", "1 < 2 two"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SSMLProcessor::process(in).text, out) << in;
}

TEST(SSMLProcessorTest, OverridesSortedByWordIndex) {
    const auto r = SSMLProcessor::process("<phoneme ph='a'>one</phoneme> and <phoneme ph='b'>two</phoneme>");
    EXPECT_EQ(r.text, "one and two");
    ASSERT_EQ(r.phoneticOverrides.size(), 2u);
    EXPECT_EQ(r.phoneticOverrides[0].word, "one");
    EXPECT_EQ(r.phoneticOverrides[0].wordIndex, 0);
    EXPECT_EQ(r.phoneticOverrides[1].word, "two");
    // Earlier elements are still markup when a later one is counted: "phoneme", "ph", "'a'" (the
    // apostrophes are word characters), "one", "phoneme" and "and" stand before the second element.
    EXPECT_EQ(r.phoneticOverrides[1].wordIndex, 6);
}

TEST(SSMLProcessorTest, PhonemeTextIsTrimmedThenSplitAtBlanks) {
    struct Case {
        std::string ph;
        std::vector<std::string> tokens;
    };
    const std::vector<Case> cases{
        {"\ta\t", {"a"}},            // tabs trimmed, no blank left: one token
        {" a  b ", {"a", "b"}},        // empty pieces between blanks dropped
        {"a\tb", {"a\tb"}},          // a tab alone does not split
        {"", {""}},                    // the empty phoneme text is one empty token
        {"  ", {""}},                  // and so is one of blanks only
    };
    for (const auto& c : cases) {
        const auto r = SSMLProcessor::process("x <phoneme ph='" + c.ph + "'>\tword </phoneme>");
        ASSERT_EQ(r.phoneticOverrides.size(), 1u) << c.ph;
        const auto& o = r.phoneticOverrides[0];
        EXPECT_EQ(o.tokens, c.tokens) << c.ph;
        EXPECT_EQ(o.raw, c.ph);
        EXPECT_EQ(o.scalarTokens.size(), c.ph.size()) << c.ph;  // ASCII: one scalar a byte
        EXPECT_EQ(o.word, "word");                               // content trimmed of tabs and blanks
        EXPECT_EQ(o.wordIndex, 1);
        EXPECT_EQ(r.text, "x \tword ");                          // the content stays untrimmed in the text
    }
}

TEST(SSMLProcessorTest, WordCountingBeforeAPosition) {
    EXPECT_EQ(SSMLProcessor::countWordsBeforeIndex("Say ", 4), 1);
    EXPECT_EQ(SSMLProcessor::countWordsBeforeIndex("Say", 3), 0);
    EXPECT_EQ(SSMLProcessor::countWordsBeforeIndex("don't stop ", 11), 2);
    EXPECT_EQ(SSMLProcessor::countWordsBeforeIndex("ça va, 3 😀 x", 12), 4);
}

TEST(SSMLTagParserTest, TagsComeLastFirst) {
    const auto tags = SSMLTagParser::parse("<sub alias='a'>b</sub> <phoneme ph='p'>q</phoneme>");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<SSMLParsedTag::Phoneme>(tags[0].type));
    EXPECT_EQ(std::get<SSMLParsedTag::Phoneme>(tags[0].type).alphabet, "ipa");
    EXPECT_EQ(tags[1].rangeStart, 0);
    EXPECT_EQ(tags[1].rangeEnd, 22);
}

TEST(SSMLProcessorTest, WordCharactersOfEveryKindJoinAWord) {
    // Each text is one word and a blank: the word is counted once, whatever its characters are.
    const std::vector<std::string> words{
        "don't",      "don\u02BCt",  "don\u201Bt", "don\u2035t", "don\u2032t",  // the five apostrophes
        "\u216B",     "x\u2167",                                             // letter numbers (Roman twelve, eight)
        "\u00BD",     "\u00B2",                                              // other numbers (one half, superscript two)
        "\U0001F600", "\u2764\uFE0F",                                        // emoji, and one with a selector
        "\u00E7a",    "42",
    };
    for (const auto& w : words) {
        const std::string text = w + " ";
        EXPECT_EQ(SSMLProcessor::countWordsBeforeIndex(text, int(text.size())), 1) << w;
    }
    // Characters that are none of these split words and are no words themselves.
    EXPECT_EQ(SSMLProcessor::countWordsBeforeIndex("a-b.c ", 6), 3);
    EXPECT_EQ(SSMLProcessor::countWordsBeforeIndex("-- , ", 5), 0);
    // The flag starts clear: leading blanks and punctuation count nothing.
    EXPECT_EQ(SSMLProcessor::countWordsBeforeIndex("  , say ", 8), 1);
    EXPECT_EQ(SSMLProcessor::countWordsBeforeIndex(" ", 1), 0);
}

TEST(SSMLProcessorTest, ElementAndAttributeNamesMatchInAnyCase) {
    const auto phoneme = SSMLProcessor::process("I say <PHONEME ALPHABET='x-sampa' PH='t @'>Tomato</PHONEME> now");
    EXPECT_EQ(phoneme.text, "I say Tomato now");
    ASSERT_EQ(phoneme.phoneticOverrides.size(), 1u);
    EXPECT_EQ(phoneme.phoneticOverrides[0].raw, "t @");
    EXPECT_EQ(phoneme.phoneticOverrides[0].wordIndex, 2);

    EXPECT_EQ(SSMLProcessor::process("<Say-As Interpret-As='date' FORMAT='dmy'>25/12/2024</SAY-AS>").text,
              "twenty-fifth December twenty twenty-four");
    EXPECT_EQ(SSMLProcessor::process("<SAY-AS INTERPRET-AS='characters'>ok</SAY-AS>").text, "o k");

    const auto tags = SSMLTagParser::parse("<phoneme Alphabet='x-sampa' ph='a'>b</phoneme>");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(std::get<SSMLParsedTag::Phoneme>(tags[0].type).alphabet, "x-sampa");
    EXPECT_EQ(std::get<SSMLParsedTag::Phoneme>(tags[0].type).ph, "a");
    const auto sayAs = SSMLTagParser::parse("<say-as interpret-as='date' FORMAT='ymd'>2024/12/25</say-as>");
    ASSERT_EQ(sayAs.size(), 1u);
    EXPECT_EQ(std::get<SSMLParsedTag::SayAs>(sayAs[0].type).format, std::optional<std::string>("ymd"));
}

TEST(SSMLTagParserTest, AttributesAreReadByTheirOwnNames) {
    const auto tags = SSMLTagParser::parse(
        "<say-as format='dmy' interpret-as='date'>1/2/2003</say-as><sub alias='A'>b</sub>"
        "<phoneme ph='p' alphabet='x-sampa'>q</phoneme>");
    ASSERT_EQ(tags.size(), 3u);
    const auto& phoneme = std::get<SSMLParsedTag::Phoneme>(tags[0].type);
    EXPECT_EQ(phoneme.alphabet, "x-sampa");
    EXPECT_EQ(phoneme.ph, "p");
    EXPECT_EQ(phoneme.content, "q");
    const auto& sub = std::get<SSMLParsedTag::Sub>(tags[1].type);
    EXPECT_EQ(sub.alias, "A");
    EXPECT_EQ(sub.content, "b");
    const auto& sayAs = std::get<SSMLParsedTag::SayAs>(tags[2].type);
    EXPECT_EQ(sayAs.interpretAs, "date");
    EXPECT_EQ(sayAs.format, std::optional<std::string>("dmy"));
    EXPECT_EQ(sayAs.content, "1/2/2003");
    EXPECT_EQ(tags[2].rangeStart, 0);
    // Without a format attribute the format is absent.
    const auto plain = SSMLTagParser::parse("<say-as interpret-as='cardinal'>3</say-as>");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(std::get<SSMLParsedTag::SayAs>(plain[0].type).format.has_value());
}

}  // namespace
}  // namespace ostrel
