#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "speech/TTS/Shared/EnglishTextNormalizer.hpp"

namespace ostrel {
namespace {

TEST(EnglishTextNormalizerTest, RulesSpellNumbersTimesAndYears) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"at 3:30 PM", "at three thirty p m"},
        {"10:05am", "ten oh five a m"},
        {"12:00 a.m.", "twelve o'clock a m"},
        {"13:30 pm", "13:30 pm"},
        {"the 1990s", "the nineteen nineties"},
        {"the '80s", "the eighties"},
        {"1995s", "1995s"},
        {"00s", "00s"},
        {"3.14", "three point one four"},
        {"0.5", "zero point five"},
        {"1.2.3", "1.2.3"},
        {"21st", "twenty first"},
        {"2nd", "second"},
        {"11th", "eleventh"},
        // The suffix follows the last two digits: 11 to 13 take "th" in every hundred.
        {"113th", "one hundred thirteenth"},
        {"113rd", "113rd"},
        {"212th", "two hundred twelfth"},
        {"101st", "one hundred first"},
        {"1th", "1th"},
        {"22th", "22th"},
        {"007", "zero zero seven"},
        {"0123", "zero one two three"},
        {"1984", "nineteen eighty four"},
        {"1000", "ten hundred"},  // the years run from 1000 to 2099
        {"2099", "twenty ninety nine"},
        {"999", "nine hundred ninety nine"},
        {"2005", "two thousand five"},
        {"2000", "two thousand"},
        {"2150", "two thousand one hundred fifty"},
        {"42", "forty two"},
        {"abc123", "abc123"},
        {"1,000", "1,000"},
        {"1234567890123456789012345", "1234567890123456789012345"},
        {"no digits here.", "no digits here."},
        {"I have 3 cats and 12 dogs", "I have three cats and twelve dogs"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(EnglishTextNormalizer::normalize(in), out) << in;
}

TEST(EnglishTextNormalizerTest, FrontendPrefersTheGrammarAndFallsBackToTheRules) {
    // Whatever the grammar does with it, the result of a number text holds no digits.
    const std::string spoken = EnglishTextNormalizer::normalizeForFrontend("I paid 42 dollars");
    EXPECT_EQ(spoken.find_first_of("0123456789"), std::string::npos) << spoken;
    EXPECT_EQ(EnglishTextNormalizer::normalizeForFrontend("hello world"), "hello world");
    // The rules leave "1,000" as it is; only the grammar reads it.
    const std::string thousand = EnglishTextNormalizer::normalizeForFrontend("It cost 1,000 dollars");
    EXPECT_EQ(thousand.find_first_of("0123456789"), std::string::npos) << thousand;
    // A text the grammar hands back as it was goes through the rules: the grammar leaves a number
    // between ellipses or after a tilde in digits, the rules read it.
    for (const auto& [text, spoken] : std::vector<std::pair<std::string, std::string>>{
             {"\u202642\u2026", "\u2026forty two\u2026"}, {"about ~42 people", "about ~forty two people"}}) {
        ASSERT_EQ(LexnormTextNormalizer::normalize(text, LexnormTextNormalizer::Language::english), text);
        EXPECT_EQ(EnglishTextNormalizer::normalizeForFrontend(text), spoken);
    }
}

TEST(LexnormTextNormalizerTest, LanguagesAndUnchangedFallBack) {
    using L = LexnormTextNormalizer::Language;
    EXPECT_EQ(LexnormTextNormalizer::fromRawValue("zh"), L::mandarin);
    EXPECT_EQ(LexnormTextNormalizer::fromRawValue("EN"), std::nullopt);
    EXPECT_EQ(LexnormTextNormalizer::rawValue(L::hindi), "hi");
    EXPECT_TRUE(LexnormTextNormalizer::isAvailable);
    EXPECT_EQ(LexnormTextNormalizer::normalize("plain words", L::english), "plain words");
}

TEST(EnglishInitialismsTest, MembershipIsExact) {
    const auto& set = EnglishInitialisms::letterNameOverrides();
    EXPECT_TRUE(set.count("AI"));
    EXPECT_TRUE(set.count("US"));
    EXPECT_FALSE(set.count("ai"));
    EXPECT_FALSE(set.count("Us"));
}

}  // namespace
}  // namespace ostrel
