#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2TextCleaner.hpp"

namespace ostrel {
namespace {

using Ids = std::vector<std::int32_t>;

TEST(StyleTTS2ErrorTest, DescriptionsAreTheFixedTexts) {
    EXPECT_EQ(StyleTTS2Constants::maxPhonemeChunkChars, 255);
    const std::vector<std::pair<StyleTTS2Error, std::string>> cases{
        {StyleTTS2Error::modelFileNotFound("a.mlmodelc"), "StyleTTS2 model file not found: a.mlmodelc"},
        {StyleTTS2Error::corruptedModel("bert_fp16.mlmodelc", "x"),
         "StyleTTS2 model appears corrupted: bert_fp16.mlmodelc (x)"},
        {StyleTTS2Error::downloadFailed("t"), "StyleTTS2 download failed: t"},
        {StyleTTS2Error::unsupportedReferenceAudio("r"), "StyleTTS2 reference audio could not be loaded: r"},
        {StyleTTS2Error::textTooLong(300, 256), "Text produced 300 tokens; StyleTTS2 max bucket holds 256."},
        {StyleTTS2Error::noBucketAvailable(257), "No StyleTTS2 token-axis bucket fits 257 tokens (max bucket = 256)."},
        {StyleTTS2Error::phonemizationFailed("p"), "StyleTTS2 phonemization failed: p"},
        {StyleTTS2Error::inferenceFailed("bert", "u"), "StyleTTS2 bert inference failed: u"},
        {StyleTTS2Error::invalidTensorShape("bert.d_en", "[1, C, 57]", "[2]"),
         "StyleTTS2 bert.d_en tensor shape mismatch: expected [1, C, 57], got [2]"},
        {StyleTTS2Error::notInitialized(), "StyleTTS2 manager has not been initialized. Call initialize() first."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.errorDescription(), text);
    EXPECT_EQ(StyleTTS2Error::noBucketAvailable(257).errorCase(), StyleTTS2ErrorCase::noBucketAvailable);
}

TEST(StyleTTS2TextCleanerTest, TableHoldsTheIdsOfTheInventory) {
    namespace C = StyleTTS2TextCleaner;
    EXPECT_EQ(C::vocabularySize(), 177);
    const auto& d = C::dictionary();
    EXPECT_EQ(d.size(), 177u);  // no symbol twice
    const std::vector<std::pair<std::string, int>> ids{
        {"$", 0},       {";", 1},        {".", 4},         {"?", 6},        {" ", 16},       {"A", 17},
        {"Z", 42},      {"a", 43},       {"z", 68},        {"\u0251", 69},  {"\u00E7", 78},  {"\u0259", 83},
        {"\u02C8", 156}, {"\u02CC", 157}, {"\u02D0", 158}, {"'\u0329", 174}, {"'", 175},      {"\u1D7B", 176}};
    for (const auto& [symbol, id] : ids) {
        ASSERT_TRUE(d.count(symbol)) << symbol;
        EXPECT_EQ(d.at(symbol), id) << symbol;
    }
}

TEST(StyleTTS2TextCleanerTest, EncodeDropsUnknownCharactersWhole) {
    namespace C = StyleTTS2TextCleaner;
    EXPECT_EQ(C::encode("", true), (Ids{0}));
    EXPECT_TRUE(C::encode("", false).empty());
    EXPECT_EQ(C::encode("h \u0259", true), (Ids{0, 50, 16, 83}));
    EXPECT_EQ(C::encode("a1b", true), (Ids{0, 43, 44}));
    EXPECT_EQ(C::encode("a\u1D4A\tb", false), (Ids{43, 44}));
    EXPECT_EQ(C::encode("'\u0329'", false), (Ids{174, 175}));
    EXPECT_EQ(C::encode("n\u0329a", false), (Ids{43}));  // a letter with a combining mark is not a symbol
}

}  // namespace
}  // namespace ostrel
