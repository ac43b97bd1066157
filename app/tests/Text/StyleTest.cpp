#include "app/Support/Style.hpp"

#include "TestEnvironment.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

namespace wendlow {
namespace {

Style punctuated(Style::Punctuation p) {
    Style s;
    s.punctuation = p;
    return s;
}

TEST(StyleCurrent, RegisteredDefaultsAndUnknownValues) {
    test::TestEnvironment env;
    Prefs::registerDefaults();
    EXPECT_EQ(Style::current(), Style{});
    EXPECT_EQ(Style::current().instructionLines(),
              (std::vector<std::string>{"Keep the speaker's own words and rhythm. Do not rephrase.",
                                        "Use full punctuation: commas, periods, question marks.",
                                        "Intentional repetition for emphasis (\"very very\", \"no no\") stays; only "
                                        "stutters like \"the the\" are fixed."}));
    auto& d = platform::Defaults::standard();
    d.set(Prefs::Key::casing, "Lowercase");
    EXPECT_EQ(Style::current().casing, Style::Casing::sentence);
    d.set(Prefs::Key::casing, "bold");
    EXPECT_EQ(Style::current().casing, Style::Casing::sentence);
    d.set(Prefs::Key::casing, "lowercase");
    d.set(Prefs::Key::tone, "formal");
    d.set(Prefs::Key::removeFillers, false);
    d.set(Prefs::Key::fixStutters, false);
    const Style s = Style::current();
    EXPECT_EQ(s.casing, Style::Casing::lowercase);
    EXPECT_EQ(s.instructionLines().size(), 5u);
    EXPECT_EQ(s.instructionLines()[2], "Write everything in lowercase, including 'i' and names.");
    EXPECT_EQ(s.instructionLines()[4], "Never remove repeated words; every repetition is intentional.");
}

TEST(StyleFinish, PunctuationAndCasing) {
    struct Case {
        Style style;
        const char* input;
        const char* expected;
    };
    Style lower;
    lower.casing = Style::Casing::lowercase;
    const auto light = punctuated(Style::Punctuation::light);
    const auto none = punctuated(Style::Punctuation::none);
    const Case cases[] = {
        {light, "Done.", "Done"},
        {light, "Really?", "Really?"},
        {light, "Wait... ok.", "Wait... ok"},
        {light, "Dr. Smith called", "Dr. Smith called"},
        {none, "1. Buy milk, eggs.", "1. Buy milk eggs"},
        {none, "- Call Anna, then Bob.", "- Call Anna then Bob"},
        {none, "Visit x.com today!", "Visit x.com today"},
        {none, "Well... ok?!", "Well ok"},
        {none, "It costs 3.50, sadly.", "It costs 3.50 sadly"},
        {lower, "I met Anna in Paris.", "i met anna in paris."},
        {Style{}, "ends in spaces   ", "ends in spaces"},
        {Style{}, "ends in a line\n", "ends in a line\n"},
        {Style{}, "", ""},
        {none, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.style.finish(c.input), c.expected) << c.input;
}

TEST(StyleSignOff, AppendsOnTheLastLine) {
    const std::string text = Prefs::defaultSignOffText;
    EXPECT_EQ(Style::signedText("See you soon.", text), "See you soon. (dictated with Wendlow; spellings may be off)");
    EXPECT_EQ(Style::signedText("Line\n", text), "Line\n(dictated with Wendlow; spellings may be off)");
    EXPECT_EQ(Style::signedText("Hi", " \n "), "Hi");
    EXPECT_EQ(Style::signedText("", text), "");

    test::TestEnvironment env;
    Prefs::registerDefaults();
    EXPECT_EQ(Style::signedText("Hi"), "Hi (dictated with Wendlow; spellings may be off)");
    platform::Defaults::standard().set(Prefs::Key::signOffText, "  -- sent by voice  ");
    EXPECT_EQ(Style::signedText("Hi"), "Hi -- sent by voice");
}

}  // namespace
}  // namespace wendlow
