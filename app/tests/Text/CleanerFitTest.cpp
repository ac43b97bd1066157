#include "app/Text/Cleaner.hpp"

#include "TextFixture.hpp"

#include <gtest/gtest.h>

namespace wendlow {
namespace {

class CleanerFit : public ::testing::Test {
protected:
    void SetUp() override { test::useFixtureWords(); }
};

TEST_F(CleanerFit, TheTextBeforeTheCaret) {
    struct Case {
        std::optional<std::string> before;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "hello there", "Hello there"},
        {" \n ", "hello there", "Hello there"},
        {"Hi team.", "the launch is Monday.", " The launch is Monday."},
        {"Hi team. ", "the launch is Monday.", "The launch is Monday."},
        {"I think", "The plan works.", " the plan works."},
        {"I like", "NASA missions", " NASA missions"},
        {"I like", "I think so", " I think so"},
        {"I like", "I'm sure", " I'm sure"},
        {"I met", "Zentrix today", " Zentrix today"},
        {"Dear Sam,", "Thanks for it", " Thanks for it"},
        {"(", "Hello", "Hello"},
        {"\"", "Hello", "Hello"},
        {"Notes\n", "hello", "Hello"},
        {"Done \U0001F389", "next step", " Next step"},
        {"see http://", "example", "example"},
        // Every sentence end, continuation and no-space-after character of its sets.
        {"Ready?", "the plan", " The plan"},
        {"Done!", "the plan", " The plan"},
        {"Well\u2026", "the plan", " The plan"},
        {"Note:", "Hello", " Hello"},
        {"Note;", "Hello", " Hello"},
        {"well-", "Hello", "Hello"},
        {"well\u2014", "Hello", "Hello"},
        {"it's '", "Hello", "Hello"},
        {"\u201C", "Hello", "Hello"},
        {"\u2018", "Hello", "Hello"},
        {"[", "Hello", "hello"},
        {"{", "Hello", "hello"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cleaner::fit(c.text, Cleaner::Context{c.before}, Style{}), c.expected) << c.text;
}

TEST_F(CleanerFit, OtherCasingsNeverChangeTheFirstLetter) {
    for (auto casing : {Style::Casing::lowercase, Style::Casing::asSpoken}) {
        Style s;
        s.casing = casing;
        EXPECT_EQ(Cleaner::fit("hello there", {}, s), "hello there");
        EXPECT_EQ(Cleaner::fit("hello", Cleaner::Context{"Done."}, s), " hello");
        EXPECT_EQ(Cleaner::fit("The plan", Cleaner::Context{"I think"}, s), " The plan");
    }
}

TEST_F(CleanerFit, CapitalizeFirst) {
    EXPECT_EQ(Cleaner::capitalizeFirst("\u00DFtraße"), "SStraße");  // upper-case form may be longer
    EXPECT_EQ(Cleaner::capitalizeFirst(""), "");
    EXPECT_EQ(Cleaner::capitalizeFirst("1st"), "1st");
    EXPECT_EQ(Cleaner::capitalizeFirst("e\u0301cole"), "E\u0301cole");  // a letter and its combining accent
}

}  // namespace
}  // namespace wendlow
