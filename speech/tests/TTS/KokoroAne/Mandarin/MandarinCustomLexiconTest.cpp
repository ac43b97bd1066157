#include <gtest/gtest.h>

#include <fstream>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinCustomLexicon.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"

using namespace ostrel;
using platform::ml::testing::TempFolder;
using Token = MandarinCustomLexicon::Token;

namespace {

template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const KokoroAneError& e) {
        EXPECT_EQ(e.errorCase(), KokoroAneErrorCase::inputProcessingFailed);
        return e.what();
    }
    return "(no error)";
}

const std::string kPrefix = "KokoroAne input processing failed: MandarinCustomLexicon: ";

}  // namespace

TEST(MandarinCustomLexiconTest, ParsesPinyinAndBopomofoTokensSkippingCommentsAndBlanks) {
    const auto lexicon = MandarinCustomLexicon::parse(
        "# my words\n"
        "\n"
        "  重庆\tCHONG2  qing4  \n"
        "女儿 nü3 er2\n"
        "行 @ㄏㄤ2\n");
    EXPECT_EQ(lexicon.count(), 3u);
    EXPECT_EQ(lexicon.maxKeyCharCount(), 2);
    EXPECT_EQ(lexicon.entries().at("重庆"), (MandarinCustomLexicon::Tokens{Token::syllable({"chong", 2}),
                                                                           Token::syllable({"qing", 4})}));
    EXPECT_EQ(lexicon.entries().at("女儿").front(), Token::syllable({"nv", 3}));
    // A "#" after content is an ordinary character of a token; here it fails the bopomofo check.
    EXPECT_EQ(errorOf([] { MandarinCustomLexicon::parse("行 @ㄏㄤ2#"); }),
              kPrefix + "'行' bopomofo token contains char '#' that is not in the v1.1-zh vocab");
    EXPECT_TRUE(MandarinCustomLexicon::parse("").isEmpty());
    EXPECT_TRUE(MandarinCustomLexicon::parse("# only\n\n   \n#more").isEmpty());
    EXPECT_EQ(MandarinCustomLexicon::parse(""), MandarinCustomLexicon::empty());
}

TEST(MandarinCustomLexiconTest, LineErrorsNameTheLineCountedOverAllLines) {
    EXPECT_EQ(errorOf([] { MandarinCustomLexicon::parse("# c\n\n中国\n"); }),
              kPrefix + "line 3 has no tokens: '中国'");
    EXPECT_EQ(errorOf([] { MandarinCustomLexicon::parse("# c\n中国 zhong1 guo2\n\n#\n中国 zhong4 guo2\n"); }),
              kPrefix + "duplicate word '中国' on line 5");
}

TEST(MandarinCustomLexiconTest, TokenErrorsNameWordAndToken) {
    using Map = std::map<std::string, std::vector<std::string>>;
    const std::pair<Map, std::string> cases[] = {
        {Map{{"", {"zi4"}}}, "empty word"},
        {Map{{"字", {}}}, "'字' has no tokens"},
        {Map{{"字", {""}}}, "'字' has an empty token"},
        {Map{{"字", {"@"}}}, "'字' has a bare '@' token"},
        {Map{{"字", {"@ㄗa4"}}}, "'字' bopomofo token contains char 'a' that is not in the v1.1-zh vocab"},
        {Map{{"字", {"zi0"}}}, "'字' has invalid pinyin token 'zi0' (expected base+tone-digit, e.g. 'zi4')"},
        {Map{{"字", {"zi6"}}}, "'字' has invalid pinyin token 'zi6' (expected base+tone-digit, e.g. 'zi4')"},
        {Map{{"字", {"zi"}}}, "'字' has invalid pinyin token 'zi' (expected base+tone-digit, e.g. 'zi4')"},
        {Map{{"字", {"zì4"}}}, "'字' has invalid pinyin token 'zì4' (expected base+tone-digit, e.g. 'zi4')"},
        {Map{{"字", {"ng2"}}}, "'字' token 'ng2' parsed but MandarinBopomofoMap can't encode it"},
    };
    for (const auto& [entries, text] : cases)
        EXPECT_EQ(errorOf([&] { MandarinCustomLexicon::fromTokenStrings(entries); }), kPrefix + text) << text;
    const auto lexicon = MandarinCustomLexicon::fromTokenStrings({{"字", {"ZI4"}}, {"子", {"zi4"}}});
    EXPECT_EQ(lexicon.entries().at("字"), lexicon.entries().at("子"));
}

TEST(MandarinCustomLexiconTest, LongestMatchWinsAndMergeTakesTheOtherReading) {
    const auto lexicon = MandarinCustomLexicon::fromTokenStrings({{"银行", {"yin2", "hang2"}}, {"银", {"yin2"}}, {"行", {"xing2"}}});
    const auto chars = mandarin_text::characters("银行行");
    auto match = lexicon.longestMatch(chars, 0);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->length, 2);
    EXPECT_EQ(match->tokens.size(), 2u);
    match = lexicon.longestMatch(chars, 2);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->length, 1);
    EXPECT_EQ(match->tokens.front(), Token::syllable({"xing", 2}));
    EXPECT_FALSE(lexicon.longestMatch(chars, 3));
    EXPECT_FALSE(MandarinCustomLexicon::empty().longestMatch(chars, 0));

    const auto other = MandarinCustomLexicon::fromTokenStrings({{"行", {"hang2"}}, {"很长的词", {"hen3", "chang2", "de5", "ci2"}}});
    const auto merged = lexicon.merged(other);
    EXPECT_EQ(merged.entries().at("行").front(), Token::syllable({"hang", 2}));
    EXPECT_EQ(merged.count(), 4u);
    EXPECT_EQ(merged.maxKeyCharCount(), 4);
}

TEST(MandarinCustomLexiconTest, LoadRefusesBytesThatAreNotUtf8) {
    TempFolder dir;
    std::ofstream(dir / "good.txt", std::ios::binary) << "中 zhong1\n";
    EXPECT_EQ(MandarinCustomLexicon::load(dir / "good.txt").count(), 1u);
    std::ofstream(dir / "bad.txt", std::ios::binary) << "\xFF\xFE zhong1\n";
    EXPECT_EQ(errorOf([&] { MandarinCustomLexicon::load(dir / "bad.txt"); }),
              kPrefix + "file is not valid UTF-8 at " + (dir / "bad.txt").string());
    EXPECT_THROW(MandarinCustomLexicon::load(dir / "missing.txt"), platform::Error);
}
