#include <gtest/gtest.h>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinBopomofoMap.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinPinyinNormalizer.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinToneSandhi.hpp"

using namespace ostrel;
using Syllable = MandarinPinyinNormalizer::Syllable;

namespace {

MandarinSyllables syllables(std::initializer_list<std::pair<const char*, int>> items) {
    MandarinSyllables out;
    for (const auto& [base, tone] : items) out.emplace_back(base, tone);
    return out;
}

std::vector<int> tones(const MandarinSyllables& s) {
    std::vector<int> out;
    for (const auto& syllable : s) out.push_back(syllable.tone);
    return out;
}

}  // namespace

TEST(MandarinPinyinNormalizerTest, ToneMarksGiveBaseAndToneInEitherCanonicalSpelling) {
    struct Case {
        const char* text;
        const char* base;
        int tone;
    };
    const Case cases[] = {
        {"zhōng", "zhong", 1}, {"de", "de", 5},          {"lǜ", "lv", 4},       {"nü", "nv", 5},
        {"zho\u0304ng", "zhong", 1},  // combining macron
        {"lu\u0308\u0300", "lv", 4},  // u + diaeresis + grave
        {"hǎó", "hao", 2},            // the last mark wins
        {"ḿ", "m", 2},         {"ňg", "ng", 3},         {"Hǎo", "Hao", 3},
    };
    for (const auto& c : cases) {
        const auto s = MandarinPinyinNormalizer::normalize(c.text);
        EXPECT_EQ(s, (Syllable{c.base, c.tone, false})) << c.text;
    }
}

TEST(MandarinPinyinNormalizerTest, DigitFormAcceptsLettersAndOneToneDigitOnly) {
    EXPECT_EQ(MandarinPinyinNormalizer::parseDigitForm("zi4"), (Syllable{"zi", 4, false}));
    EXPECT_EQ(MandarinPinyinNormalizer::parseDigitForm("NV3"), (Syllable{"nv", 3, false}));
    EXPECT_EQ(MandarinPinyinNormalizer::parseDigitForm("lü4"), (Syllable{"lv", 4, false}));
    EXPECT_EQ(MandarinPinyinNormalizer::parseDigitForm("LÜ2"), (Syllable{"lv", 2, false}));
    for (const char* bad : {"", "zi0", "zi6", "4", "zi-4", "zi", "zì4", "z i4"})
        EXPECT_FALSE(MandarinPinyinNormalizer::parseDigitForm(bad).has_value()) << bad;
}

TEST(MandarinBopomofoMapTest, EncodesInitialFinalErhuaAndTone) {
    struct Case {
        const char* base;
        int tone;
        bool erhua;
        const char* encoded;
    };
    const Case cases[] = {
        {"zhong", 1, false, "ㄓ中1"}, {"shi", 4, false, "ㄕ十4"}, {"zi", 3, false, "ㄗㄭ3"},  {"yu", 2, false, "ㄩ2"},
        {"xue", 2, false, "ㄒ月2"},   {"gui", 4, false, "ㄍ为4"}, {"liu", 2, false, "ㄌ又2"}, {"jun", 1, false, "ㄐ云1"},
        {"hua", 1, true, "ㄏ穵ㄦ1"},  {"lve", 4, false, "ㄌ月4"}, {"jue", 2, false, "ㄐ月2"}, {"m", 2, false, "ㄇ2"},
        {"ri", 4, false, "ㄖ十4"},    {"ni", 3, false, "ㄋㄧ3"},  {"er", 4, false, "ㄦ4"},    {"wo", 3, false, "我3"},
        {"yi", 1, false, "ㄧ1"},      {"hao", 0, false, "ㄏㄠ"},
    };
    for (const auto& c : cases) EXPECT_EQ(MandarinBopomofoMap::encode(c.base, c.tone, c.erhua), c.encoded) << c.base;
    for (const char* none : {"ng", "yo", "lue", "", "xyz"})
        EXPECT_FALSE(MandarinBopomofoMap::encode(none, 1, false).has_value()) << none;
    EXPECT_EQ(MandarinBopomofoMap::allowedPunctuation().size(), 15u);
    EXPECT_EQ(MandarinBopomofoMap::initialMap().size(), 21u);
    EXPECT_EQ(MandarinBopomofoMap::finalMap().size(), 38u);
}

TEST(MandarinErhuaTest, ErMergesIntoThePreviousSyllable) {
    auto s = syllables({{"hua", 1}, {"er", 5}});
    MandarinErhua::merge(s);
    EXPECT_EQ(s, (MandarinSyllables{{"hua", 1, true}}));

    auto twoEr = syllables({{"er", 2}, {"er", 4}});
    MandarinErhua::merge(twoEr);
    EXPECT_EQ(twoEr.size(), 2u);

    auto twelve = syllables({{"shi", 2}, {"er", 4}});
    MandarinErhua::merge(twelve);
    EXPECT_EQ(twelve, (MandarinSyllables{{"shi", 2, true}}));

    auto several = syllables({{"yi", 1}, {"dian", 3}, {"er", 5}, {"wan", 2}, {"er", 5}});
    MandarinErhua::merge(several);
    EXPECT_EQ(several, (MandarinSyllables{{"yi", 1}, {"dian", 3, true}, {"wan", 2, true}}));
}

TEST(MandarinToneSandhiTest, PlainSandhiOfBuYiAndThirdToneRuns) {
    struct Case {
        MandarinSyllables in;
        std::vector<int> out;
    };
    const std::vector<Case> cases = {
        {syllables({{"bu", 4}, {"shi", 4}}), {2, 4}},
        {syllables({{"bu", 4}, {"hao", 3}}), {4, 3}},
        {syllables({{"yi", 1}, {"ge", 4}}), {2, 4}},
        {syllables({{"yi", 1}, {"tian", 1}}), {4, 1}},
        {syllables({{"yi", 1}, {"ren", 2}}), {4, 2}},
        {syllables({{"yi", 1}, {"ge", 5}}), {1, 5}},
        {syllables({{"ni", 3}, {"hao", 3}}), {2, 3}},
        {syllables({{"wo", 3}, {"hen", 3}, {"hao", 3}}), {2, 2, 3}},
        {syllables({{"ni", 3}, {"shi", 4}, {"xiao", 3}, {"lao", 3}}), {3, 4, 2, 3}},
        // tones of the step before are used: 一 before 不 sees 不's own tone 4
        {syllables({{"yi", 1}, {"bu", 4}, {"shi", 4}}), {2, 2, 4}},
        {syllables({{"hao", 3}}), {3}},
    };
    for (const auto& c : cases) {
        auto s = c.in;
        MandarinToneSandhi::apply(s);
        EXPECT_EQ(tones(s), c.out) << s.front().base << " " << s.size();
    }
}

TEST(MandarinToneSandhiPOSTest, WordAwareSandhiKeepsANotAAndNumeralYi) {
    auto aNotA = syllables({{"shi", 4}, {"bu", 4}, {"shi", 4}});
    MandarinToneSandhiPOS::apply(aNotA, {{0, 1}, {1, 2}, {2, 3}}, {"v", "d", "v"});
    EXPECT_EQ(tones(aNotA), (std::vector<int>{4, 4, 4}));

    auto buShi = syllables({{"bu", 4}, {"shi", 4}});
    MandarinToneSandhiPOS::apply(buShi, {{0, 1}, {1, 2}}, {"d", "v"});
    EXPECT_EQ(tones(buShi), (std::vector<int>{2, 4}));

    auto numeral = syllables({{"yi", 1}, {"er", 4}});
    MandarinToneSandhiPOS::apply(numeral, {{0, 1}, {1, 2}}, {"m", "m"});
    EXPECT_EQ(tones(numeral), (std::vector<int>{1, 4}));

    auto inWord = syllables({{"yi", 1}, {"ding", 4}});
    MandarinToneSandhiPOS::apply(inWord, {{0, 2}}, {"m"});
    EXPECT_EQ(tones(inWord), (std::vector<int>{2, 4}));

    // Only yi in the first tone and bu in the fourth change: other first and fourth tones, and
    // yi in another tone, stay as they are.
    auto others = syllables({{"ma", 1}, {"shi", 4}, {"yi", 4}, {"ge", 4}, {"mu", 4}, {"shi", 4}});
    MandarinToneSandhiPOS::apply(others, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}},
                                 {"v", "v", "m", "q", "n", "v"});
    EXPECT_EQ(tones(others), (std::vector<int>{1, 4, 4, 4, 4, 4}));
}

TEST(MandarinToneSandhiPOSTest, ThirdTonesWithinAndAcrossWords) {
    auto tiger = syllables({{"xiao", 3}, {"lao", 3}, {"hu", 3}});
    MandarinToneSandhiPOS::apply(tiger, {{0, 2}, {2, 3}}, {"a", "n"});
    EXPECT_EQ(tones(tiger), (std::vector<int>{2, 2, 3}));

    auto noWords = syllables({{"ni", 3}, {"hao", 3}});
    MandarinToneSandhiPOS::applyThirdToneSandhi(noWords, {});
    EXPECT_EQ(tones(noWords), (std::vector<int>{3, 3}));

    auto emptyBetween = syllables({{"ni", 3}, {"hao", 3}});
    MandarinToneSandhiPOS::applyThirdToneSandhi(emptyBetween, {{0, 1}, {1, 1}, {1, 2}});
    EXPECT_EQ(tones(emptyBetween), (std::vector<int>{2, 3}));
}

// A word range that is reversed or reaches outside the syllables is no word: it is skipped, and the
// words on either side of it are not taken as neighbours through it.
TEST(MandarinToneSandhiPOSTest, WordRangesThatAreReversedOrOutsideTheSyllablesAreSkipped) {
    using Words = std::vector<MandarinToneSandhiPOS::WordRange>;
    struct Row {
        const char* what;
        Words words;
        std::vector<int> expected;
    };
    const std::vector<Row> rows = {
        {"a reversed range after a word", {{0, 1}, {2, 1}}, {3, 3, 3}},
        {"a range starting before the first syllable", {{-1, 1}, {1, 2}}, {3, 3, 3}},
        {"a range ending past the last syllable", {{0, 1}, {1, 4}}, {3, 3, 3}},
        {"a valid pair beside a reversed range", {{2, 1}, {0, 1}, {1, 2}}, {2, 3, 3}},
    };
    for (const auto& row : rows) {
        auto s = syllables({{"ni", 3}, {"hao", 3}, {"ma", 3}});
        MandarinToneSandhiPOS::apply(s, row.words, std::vector<std::string>(row.words.size(), "x"));
        EXPECT_EQ(tones(s), row.expected) << row.what;
    }
}
