#include <gtest/gtest.h>

#include <cstring>

#include "Owned.hpp"

using lexnorm::testing::take;

namespace {

class Interface : public ::testing::Test {
protected:
    void SetUp() override { lexnorm_clear_rules(); }
    void TearDown() override { lexnorm_clear_rules(); }
};

}  // namespace

TEST_F(Interface, EmptyInputGivesEmptyStringNotNull) {
    for (const char* blank : {"", "   ", "\t\n"}) {
        EXPECT_EQ(take(lexnorm_normalize_sentence(blank)), std::optional<std::string>("")) << '"' << blank << '"';
        EXPECT_EQ(take(lexnorm_normalize_sentence_with_options(blank, 1, 3, 1)), std::optional<std::string>(""));
        EXPECT_EQ(take(lexnorm_normalize(blank)), std::optional<std::string>(""));
    }
}

TEST_F(Interface, BadInputGivesNullEverywhere) {
    const char* invalid[] = {
        "abc\xFF", "\xC3",            // a stray byte, a cut sequence
        "\xC0\xAF", "\xED\xA0\x80",   // an overlong form, a surrogate
        "\xF4\x90\x80\x80",           // above U+10FFFF
    };
    for (const char* bad : invalid) {
        EXPECT_EQ(lexnorm_normalize(bad), nullptr);
        EXPECT_EQ(lexnorm_normalize_sentence(bad), nullptr);
        EXPECT_EQ(lexnorm_normalize_sentence_with_options(bad, 0, 0, 0), nullptr);
        lexnorm_add_rule(bad, "x");
        lexnorm_add_rule("x", bad);
        EXPECT_EQ(lexnorm_rule_count(), 0u);
        EXPECT_EQ(lexnorm_remove_rule(bad), 0);
    }
    EXPECT_EQ(lexnorm_normalize(nullptr), nullptr);
    EXPECT_EQ(lexnorm_normalize_sentence(nullptr), nullptr);
    EXPECT_EQ(lexnorm_normalize_sentence_with_options(nullptr, 0, 0, 0), nullptr);
    lexnorm_add_rule(nullptr, "x");
    lexnorm_add_rule("x", nullptr);
    EXPECT_EQ(lexnorm_rule_count(), 0u);
    EXPECT_EQ(lexnorm_remove_rule(nullptr), 0);
    lexnorm_free_string(nullptr);
}

TEST_F(Interface, ValidMultibyteInputIsAccepted) {
    EXPECT_EQ(take(lexnorm_normalize_sentence("caf\xC3\xA9 \xF0\x9F\x98\x80 twenty")),
              std::optional<std::string>("caf\xC3\xA9 \xF0\x9F\x98\x80 20"));
}

TEST_F(Interface, StringsAreReadUpToTheirTerminator) {
    // Bytes after the first NUL are not part of the argument.
    const char written[] = {'a', 'b', '\0', 'c', '\0'};
    lexnorm_add_rule("xyz", written);
    EXPECT_EQ(take(lexnorm_normalize("xyz")), std::optional<std::string>("ab"));
}

TEST_F(Interface, NoRuleGivesTrimmedInput) {
    EXPECT_EQ(take(lexnorm_normalize("  hello world \n")), std::optional<std::string>("hello world"));
}

// A whole expression of one word keeps "zero" and a capitalised "Twelve" as words; spelled
// letters before a number join it, "Z" as any other letter.
TEST_F(Interface, OneWordAndSpelledLettersBeforeANumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"zero", "zero"}, {"Twelve", "Twelve"}, {"twelve", "12"}, {"Z five", "Z5"}, {"z five", "z5"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(take(lexnorm_normalize(in)), std::optional<std::string>(out)) << in;
}

TEST_F(Interface, RulesAddReplaceRemove) {
    lexnorm_add_rule("Open AI", "OpenAI");
    lexnorm_add_rule("open ai", "Open-AI");
    EXPECT_EQ(lexnorm_rule_count(), 1u);
    EXPECT_EQ(take(lexnorm_normalize_sentence("OPEN AI")), std::optional<std::string>("Open-AI"));
    EXPECT_EQ(take(lexnorm_normalize("  OPEN AI  ")), std::optional<std::string>("Open-AI"));
    // Inner white space must match exactly.
    EXPECT_EQ(take(lexnorm_normalize("open  ai")), std::optional<std::string>("open  ai"));
    EXPECT_EQ(lexnorm_remove_rule("OPEN AI"), 1);
    EXPECT_EQ(lexnorm_rule_count(), 0u);
    EXPECT_EQ(lexnorm_remove_rule("OPEN AI"), 0);
}

TEST_F(Interface, BlankFramedKeyNeverMatches) {
    lexnorm_add_rule(" open ai ", "OpenAI");
    EXPECT_EQ(lexnorm_rule_count(), 1u);
    EXPECT_EQ(take(lexnorm_normalize(" open ai ")), std::optional<std::string>("open ai"));
    EXPECT_EQ(lexnorm_remove_rule("open ai"), 0);
    EXPECT_EQ(lexnorm_remove_rule(" open ai "), 1);
    EXPECT_EQ(lexnorm_rule_count(), 0u);
}

TEST_F(Interface, KeysUseFullUnicodeLowerCase) {
    lexnorm_add_rule("\xC3\x89T\xC3\x89", "summer");  // ÉTÉ
    EXPECT_EQ(take(lexnorm_normalize("\xC3\xA9t\xC3\xA9")), std::optional<std::string>("summer"));
    lexnorm_add_rule("empty", "");
    EXPECT_EQ(take(lexnorm_normalize("empty")), std::optional<std::string>(""));
    // An empty written form is no change in a sentence.
    EXPECT_EQ(take(lexnorm_normalize_sentence("empty")), std::optional<std::string>("empty"));
}

TEST_F(Interface, ClearKeepsNothingAndOrderIsKept) {
    lexnorm_add_rule("a1", "x");
    lexnorm_add_rule("a2", "y");
    lexnorm_add_rule("a3", "z");
    EXPECT_EQ(lexnorm_remove_rule("a2"), 1);
    EXPECT_EQ(lexnorm_rule_count(), 2u);
    EXPECT_EQ(take(lexnorm_normalize("a3")), std::optional<std::string>("z"));
    lexnorm_clear_rules();
    EXPECT_EQ(lexnorm_rule_count(), 0u);
}

TEST_F(Interface, VersionIsAConstant) {
    const char* v1 = lexnorm_version();
    const char* v2 = lexnorm_version();
    ASSERT_NE(v1, nullptr);
    EXPECT_STREQ(v1, "0.3.0");
    EXPECT_EQ(v1, v2);
}

TEST_F(Interface, LongExpressionIsHandled) {
    std::string deep;
    for (int k = 0; k < 3000; ++k) deep += "nineteen hundred ";
    auto out = take(lexnorm_normalize(deep.c_str()));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), deep.size() - 1);  // nothing reads it: the trimmed input
}
