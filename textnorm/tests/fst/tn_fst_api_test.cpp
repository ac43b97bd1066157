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
    // Characters of two, three and four bytes are text like any other.
    EXPECT_EQ(tnFst("caf\xC3\xA9 \xE2\x9D\xA4 5 \xF0\x9F\x98\x80", "en"), "caf\xC3\xA9 \xE2\x9D\xA4 five \xF0\x9F\x98\x80");
    // The last plane's characters open with the byte F4 (U+10FFFF here).
    EXPECT_EQ(tnFst("5 \xF4\x8F\xBF\xBF", "en"), "five \xF4\x8F\xBF\xBF");
    // No-break and ogham spaces at the ends are white space and go.
    EXPECT_EQ(tnFst("It is 5 \xC2\xA0", "en"), "It is five");
    EXPECT_EQ(tnFst("\xE1\x9A\x80 5 \xE1\x9A\x80", "en"), "five");
}

std::string tnFstApiUtf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The spoken sentence loses the white space at its ends, every kind of it and nothing else.
TEST(LexnormTnFst, WhiteSpaceAtTheEndIsEveryKindAndNoOther) {
    for (const char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
        EXPECT_EQ(tnFst(("5 " + tnFstApiUtf8Of(c)).c_str(), "de"), "fünf") << std::hex << static_cast<uint32_t>(c);
    }
    for (const char32_t c : {0x08, 0x0E, 0x84, 0x86, 0x9F, 0x167F, 0x1681, 0x1FFF, 0x200B, 0x2027, 0x202A, 0x202E,
                             0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001}) {
        EXPECT_EQ(tnFst(("5 " + tnFstApiUtf8Of(c)).c_str(), "de"), "fünf " + tnFstApiUtf8Of(c))
            << std::hex << static_cast<uint32_t>(c);
    }
}

// Overlong forms, code points past U+10FFFF and lead bytes past F4 are no UTF-8.
TEST(LexnormTnFst, MalformedSequencesGiveNull) {
    for (const char* bad : {"\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",
                            "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xED\xBF\xBF", "\xE2\x28\xA1", "\xE2\x82", "\x80"}) {
        EXPECT_EQ(tnFst(bad, "de"), std::nullopt) << static_cast<int>(static_cast<unsigned char>(bad[0]));
    }
    // The smallest of each length, and the last before the surrogates, are text.
    for (const char* good : {"\xC2\x80", "\xE0\xA0\x80", "\xF0\x90\x80\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xDF\xBF", "\xEF\xBF\xBF"}) {
        EXPECT_TRUE(tnFst(good, "de")) << static_cast<int>(static_cast<unsigned char>(good[0]));
        // Written back unchanged beside a number the grammars read.
        EXPECT_EQ(tnFst((std::string("5 ") + good).c_str(), "de"), std::string("fünf ") + good)
            << static_cast<int>(static_cast<unsigned char>(good[0]));
    }
    // The last character of each length and the first of the next, inside a sentence.
    for (const char* edge : {"\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80",
                             "\xF4\x8F\xBF\xBF"}) {
        EXPECT_EQ(tnFst((std::string("a") + edge + "b 5").c_str(), "de"), std::string("a") + edge + "b fünf")
            << static_cast<int>(static_cast<unsigned char>(edge[0]));
    }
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
    EXPECT_EQ(tnFst("5 Euro", "de"), "fünf euro");
}

// The same for whole sentences, where the rules' sentence search runs.
TEST(LexnormTnFst, AgreesWithTheRulesOnSentences) {
    for (const char* text : {"He was born in 1905.", "Dr. Smith met Mr. Jones on January 5, 2024.",
                             "Read Chapter IV by Henry VIII, e.g. in the 1990s.", "It cost $5-$10 and 2+2=4.",
                             "AT&T sold 1,000 phones", "The B-52 and R2D2 met at 123 Main St.",
                             "I live at 42 Elm St, Springfield, IL 62701 now.", "Take 5 km from 1905 N 5th Ave.",
                             "Meet at 9:00-17:00 on mid-January 5.", "It weighs 5-10 kg at 60/s.",
                             "Order #1234 for COVID-19 tests, A07 and x86 parts.",
                             "He was born in 1905 and read Chapter IV of Henry VIII."}) {
        char* out = lexnorm_tn_normalize_sentence(text);
        ASSERT_NE(out, nullptr);
        const std::string rules(out);
        lexnorm_free_string(out);
        EXPECT_EQ(tnFst(text, "en"), rules) << text;
    }
}

}  // namespace

namespace {

// Where the grammars and the hand-written written-to-spoken rules read the
// same expression, they must say the same words.
TEST(LexnormTnFst, AgreesWithTheWrittenToSpokenRules) {
    for (const char* text :
         {"0", "5", "-5", "12345", "12,345", "1,000,000", "2,019", "007", "1st", "21st", "111th", "3.14", ".5",
          "-2.5", "1.5 million", "1/2", "3/4", "5/8", "1 1/2", "2 3/4", "1 1/3", "$1", "$1.01", "$2.5", "$0.99",
          "$3.00", "$1,234.56", "$1.5 million", "$10k", "£2.50", "€3", "¥100", "5 km", "1 km", "5km", "2.5 kg",
          "50%", "5°C", "2024-12-25", "12/25/2024", "25/12/2024", "Jan 5", "5 January 2024", "Sept. 1st", "12:30",
          "12:00", "9:05", "9:05 am", "9:00 P.M.", "5pm", "10:30 EST", "10:00 utc", "1:02:03", "555-123-4567",
          "+1 (555) 123-4567", "john.doe@example.com", "https://example.com/docs", "www.example.co.uk",
          // years, decades and eras
          "1234", "1905", "2024", "2005", "1066", "1990s", "'80s", "80s", "500 BC", "1066 AD", "January 5, 2024",
          // abbreviations
          "Dr.", "Mr.", "Mrs", "St.", "e.g.", "i.e.", "etc.", "vs.", "ft.", "No.", "tv", "ssn", "401(k)",
          // roman numerals
          "Chapter IV", "chapter iv", "Section V", "Henry VIII", "Louis XIV",
          // ranges and equations
          "2+2", "3x4", "$5-$10", "1990-2000", "1990-95", "2010-2015", "mid-1990s", "2+2=4", "x=5", "10/2=5",
          "-3+5=2"}) {
        const std::optional<std::string> rules = [&]() -> std::optional<std::string> {
            char* out = lexnorm_tn_normalize(text);
            if (out == nullptr) return std::nullopt;
            std::string s(out);
            lexnorm_free_string(out);
            return s;
        }();
        EXPECT_EQ(tnFst(text, "en"), rules) << text;
    }
}

}  // namespace
