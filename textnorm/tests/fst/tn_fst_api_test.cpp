#include "lexnorm.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

std::optional<std::string> tnFst(const char* text, const char* lang) {
    char* out = lexnorm_tn_fst(text, lang);
    if (out == nullptr) return std::nullopt;
    std::string s(out);
    lexnorm_free_string(out);
    return s;
}

TEST(LexnormTnFst, EnglishThroughTheCInterface) {
    EXPECT_EQ(tnFst("I have 12 apples.", "en"), "I have twelve apples.");
    EXPECT_EQ(tnFst("It costs $5.50 on 2024-01-05.", "en"),
              "It costs five dollars fifty cents on january fifth twenty twenty four.");
    EXPECT_EQ(tnFst("", "en"), "");
}

TEST(LexnormTnFst, BadInputAndUnknownCodesGiveNull) {
    EXPECT_EQ(tnFst(nullptr, "en"), std::nullopt);
    EXPECT_EQ(tnFst("12", nullptr), std::nullopt);
    for (const char* code : {"EN", "eng", "", "e", "xx", "en "}) EXPECT_EQ(tnFst("12", code), std::nullopt) << code;
    EXPECT_EQ(tnFst("caf\xFF", "en"), std::nullopt);
    EXPECT_EQ(tnFst("\xC3", "de"), std::nullopt);
    EXPECT_EQ(tnFst("\xED\xA0\x80", "en"), std::nullopt);  // an encoded surrogate is not UTF-8
    EXPECT_EQ(tnFst("12", "\xFF\xFF"), std::nullopt);
}

TEST(LexnormTnFst, EverySupportedCodeAnswers) {
    for (const char* code : {"en", "zh", "ja", "fr", "es", "de", "hi"}) {
        EXPECT_TRUE(tnFst("text", code)) << code;
    }
    EXPECT_EQ(tnFst("5 Euro", "de"), "5 Euro");
}

}  // namespace
