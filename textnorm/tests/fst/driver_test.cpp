#include "FstFixtures.hpp"

#include "fst/Driver.hpp"

#include <gtest/gtest.h>

namespace lexnorm::fst::driver {
namespace {

using testing::GrammarBuilder;

std::string keys(const std::vector<Field>& fields) {
    std::string out;
    for (const Field& f : fields) out += f.key + ",";
    return out;
}

TEST(FstTagParser, ReadsTokensFieldsAndNestedValues) {
    TagParser p(R"(tokens { name: "I" } tokens { cardinal { integer: "twelve" } } tokens { money { integer_part: "five" preserve_order: true } })");
    const std::vector<Field> tokens = p.fields();
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(keys(tokens), "tokens,tokens,tokens,");
    ASSERT_EQ(tokens[0].value.kind, Val::Kind::Map);
    ASSERT_EQ(tokens[0].value.map.size(), 1u);
    EXPECT_EQ(tokens[0].value.map[0].key, "name");
    EXPECT_EQ(tokens[0].value.map[0].value.str, "I");
    const Field& cardinal = tokens[1].value.map[0];
    EXPECT_EQ(cardinal.key, "cardinal");
    EXPECT_EQ(cardinal.value.map[0].value.str, "twelve");
    const Field& money = tokens[2].value.map[0];
    ASSERT_EQ(money.value.map.size(), 2u);
    EXPECT_EQ(money.value.map[1].value.kind, Val::Kind::Flag);
}

// A key takes every letter, digit and "_" (the ends of each range included), and the
// flag's value every letter, before the next field starts.
TEST(FstTagParser, KeysAndTheFlagValueTakeWholeRanges) {
    for (const char* text : {"aZ09_zA: \"v\" preserve_order: zaZA name: \"w\"",
                             "z9A: \"v\" preserve_order: Zaz name: \"w\"", "Z0a: \"v\" preserve_order: AZaz name: \"w\""}) {
        TagParser p(text);
        const std::vector<Field> f = p.fields();
        ASSERT_EQ(f.size(), 3u) << text;
        EXPECT_EQ(f[0].key, std::string(text).substr(0, std::string(text).find(':'))) << text;
        EXPECT_EQ(f[0].value.str, "v") << text;
        EXPECT_EQ(f[1].key, "preserve_order") << text;
        EXPECT_EQ(f[1].value.kind, Val::Kind::Flag) << text;
        EXPECT_EQ(f[2].key, "name") << text;
        EXPECT_EQ(f[2].value.str, "w") << text;
    }
}

TEST(FstTagParser, EdgeCasesOfValuesAndKeys) {
    struct Case {
        const char* text;
        std::string firstValue;  // of the first field when it is a string
        size_t fields;
    };
    const Case cases[] = {
        {"name: \"a\"b\" ", "a\"b", 1},      // a quote not before a space stays in the value
        {"name: \"a\"\" }", "a\"", 1},      // a word ending in a quote
        {"name: \"x\"", "x", 1},             // a quote at the end of the text ends the value
        {"name: \"unterminated", "unterminated", 1},
        {"name: \"caf\xC3\xA9\" ", "caf\xC3\xA9", 1},  // values are characters, not bytes
        {"} tokens { name: \"a\" }", "", 0},  // a text starting with "}" has no fields
        {"", "", 0},
        {"   ", "", 0},
        {"tokens { name: \"a\" } :", "", 1},  // no key: stop
        {"part_2: \"b\" x: \"c\"", "b", 2},   // keys hold letters, digits and underscores
        {"\tname:\t\"v\"", "v", 1},            // white space of every kind, from tab ...
        {"\r\nname:\r\"v\"", "v", 1},         // ... to carriage return
    };
    for (const Case& c : cases) {
        TagParser p(c.text);
        const std::vector<Field> f = p.fields();
        ASSERT_EQ(f.size(), c.fields) << c.text;
        if (c.fields && f[0].value.kind == Val::Kind::Str) {
            EXPECT_EQ(f[0].value.str, c.firstValue) << c.text;
        }
    }
}

TEST(FstTagParser, KeyWithoutColonOrBraceReadsNestedFields) {
    TagParser p("outer inner: \"v\" }");
    const std::vector<Field> f = p.fields();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].key, "outer");
    ASSERT_EQ(f[0].value.kind, Val::Kind::Map);
    ASSERT_EQ(f[0].value.map.size(), 1u);
    EXPECT_EQ(f[0].value.map[0].value.str, "v");
}

TEST(FstTagParser, PreserveOrderTakesAnyLetters) {
    TagParser p("preserve_order: yes name: \"x\" ");
    const std::vector<Field> f = p.fields();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].value.kind, Val::Kind::Flag);
    EXPECT_EQ(f[1].value.str, "x");
}

std::vector<Field> abc() {
    return {Field{"a", Val::Str("1")}, Field{"b", Val::Str("2")}, Field{"c", Val::Str("3")}};
}

TEST(FstPermute, OrdersOfFields) {
    std::vector<std::string> got;
    for (const auto& order : perms(abc())) got.push_back(keys(order));
    EXPECT_EQ(got, (std::vector<std::string>{"a,b,c,", "a,c,b,", "b,a,c,", "b,c,a,", "c,a,b,", "c,b,a,"}));
    EXPECT_EQ(perms({}).size(), 1u);
    EXPECT_EQ(perms({Field{"a", Val::Str("1")}}).size(), 1u);
}

TEST(FstPermute, SerialisesEveryCandidate) {
    // The date token of 2024-01-05: six candidates, the fourth month day year.
    const std::vector<Field> date = TagParser(R"(tokens { date { year: "twenty twenty four" month: "january" day: "five" } })").fields();
    const std::vector<std::string> c = permute(date);
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[3], R"( tokens {  date { month: "january" day: "five" year: "twenty twenty four"  }  } )");
    EXPECT_EQ(c[0], R"( tokens {  date { year: "twenty twenty four" month: "january" day: "five"  }  } )");

    const std::vector<std::string> name = permute(TagParser(R"(tokens { name: "I" })").fields());
    EXPECT_EQ(name, (std::vector<std::string>{R"( tokens { name: "I"  } )"}));

    // preserve_order: one candidate, fields in the classify order.
    const std::vector<std::string> money = permute(TagParser(
        R"(tokens { money { integer_part: "five" currency_maj: "dollars" fractional_part: "fifty"  currency_min: "cents" preserve_order: true } })").fields());
    EXPECT_EQ(money, (std::vector<std::string>{
                         R"( tokens {  money { integer_part: "five" currency_maj: "dollars" fractional_part: "fifty" currency_min: "cents" preserve_order: true  }  } )"}));

    // Nested values multiply: 2 orders outside times 2 inside.
    std::vector<Field> nested{Field{"m", Val::Map({Field{"x", Val::Str("1")}, Field{"y", Val::Str("2")}})},
                              Field{"preserve_order", Val::Flag()}};
    EXPECT_EQ(permute({Field{"t", Val::Map(nested)}}).size(), 1u * 2u) << "preserve_order only holds its own level";
    nested[1] = Field{"z", Val::Str("3")};
    EXPECT_EQ(permute({Field{"t", Val::Map(nested)}}).size(), 4u);
}

// The punctuation pass on (written input, search output) pairs, with the text it should give.
struct PunctCase {
    const char* input;
    const char* output;
    const char* expected;
};

void expectPunctuation(std::initializer_list<PunctCase> cases) {
    for (const PunctCase& c : cases) EXPECT_EQ(post_process_punct(c.input, c.output), c.expected) << c.input;
}

TEST(FstPunct, SpacingOfSharedPunctuationFollowsTheInput) {
    expectPunctuation({
        {"Hello , world", "Hello, world", "Hello , world"},
        {"Hello, world", "Hello , world", "Hello, world"},
        {"a (b) c", "a ( b ) c", "a (b) c"},
        {"cost: $5", "cost: five dollars", "cost: five dollars"},
        {"at 5: go", "at five : go", "at five: go"},
        {"say `hi` 2", "say ` hi ` two", "say `hi` two"},
        // "@" and "[" close and open the ranges of ASCII marks.
        {"me @ home", "me @home", "me @ home"},
        {"a [b] c", "a [ b ] c", "a [b] c"},
        // A mark at the very start of the input has no neighbour before it to copy.
        {"(a) b", "x (a) b", "x (a) b"},
        {"x - y", "x - y", "x - y"},
        {"no punctuation", "no  punctuation", "no punctuation"},
        {"``quoted''", "\"quoted''", "\"quoted''"},
        // An output that keeps the double backquote is compared with the input as written.
        {"a ``b`` c", "a `` b `` c", "a ``b`` c"},
        // One the output has turned into a double quote is compared as one.
        {"say ``hi''", "say \" hi''", "say \"hi''"},
        // Two commas in, one out: the input comma whose neighbours match the output's is the
        // one whose spacing is copied; the first, with other neighbours, is passed over.
        {"p,q r , s", "p q r, s", "p q r , s"},
        // The same with only the neighbours after the second comma alike.
        {"p,q r ,s", "p q r,s", "p q r ,s"},
        // A mark second in the output still copies the blank before it.
        {"a , b", "a, b", "a , b"},
        // A mark last in the output has no neighbour after it, though the input's has one.
        {"p,q", "r,", "r,"},
        {"p ,q", "r,", "r ,"},
        // A mark last in the input has no neighbour after it, though the output's has one.
        {"a b,", "a b, c", "a b, c"},
        {"a b ,", "a b, c", "a b , c"},
        // A mark just before the input's last character copies the spacing on both sides.
        {"x,y", "x , y", "x,y"},
        {"x, y", "x ,y", "x, y"},
        // A mark that has been given a blank by an earlier mark is still found: here the "!"
        // (handled first) gives the "?" before it a blank, and the "?" then copies its own.
        {"Wie bitte ? !", "Wie bitte?!", "Wie bitte ? !"},
        {"a ? , b", "a?, b", "a ? , b"},
        {"a ; . b", "a;. b", "a ; . b"},
    });
}

TEST(FstPunct, SpacingOfLanguageMarksFollowsTheInput) {
    expectPunctuation({
        // Each opening and closing mark of the languages written with blanks.
        {"¡5!", "¡ five!", "¡five!"},
        {"¿5?", "¿ five?", "¿five?"},
        {"«5»", "« five »", "«five»"},
        {"„5“", "„ five “", "„five“"},
        {"”5”", "” five ”", "”five”"},
        {"‚5‘", "‚ five ‘", "‚five‘"},
        {"’5’", "’ five ’", "’five’"},
        {"‹5›", "‹ five ›", "‹five›"},
        // A blank the input has is kept, one it lacks is taken out.
        {"¿ 5 ?", "¿ five?", "¿ five ?"},
        {"« 5»", "«five »", "« five»"},
        // A closing mark followed by a spaced ASCII mark: the ASCII mark, handled first, gives
        // the closing mark a blank; the closing mark is still found and loses the blank before it.
        {"«5» ?", "« five »?", "«five» ?"},
        {"„5“ !", "„ five “!", "„five“ !"},
        {"¿5 ? !", "¿ five?!", "¿five ? !"},
        // Marks outside the list keep the output's spacing.
        {"…5…", "… five …", "… five …"},
        {"5。", "five 。", "five 。"},
    });
}

// Hand-made grammars: classify "a b" into two name tokens; verbalize copies names
// and knows class "n" only in the order y, x.
struct ToyGrammars {
    Grammar classify, verbalize;
    ToyGrammars() {
        {
            GrammarBuilder b;
            const int s = b.state();
            const int f = b.state(0.0f);
            b.path(s, "a b", R"(tokens { name: "a" } tokens { name: "b" })", 0.0f, f);
            b.path(s, "n", R"(tokens { n { x: "1" y: "2" } })", 0.0f, f);
            b.path(s, "q", R"(tokens { name: "q" } tokens { bad { z: "1" } })", 0.0f, f);
            b.path(s, "x q", R"(tokens { bad { z: "1" } } tokens { name: "q" })", 0.0f, f);
            b.path(s, "a x b", R"(tokens { name: "a" } tokens { bad { z: "1" } } tokens { name: "b" })", 0.0f, f);
            classify = b.build();
        }
        {
            GrammarBuilder b;
            const int s = b.state();
            const int f = b.state(0.0f);
            for (const char* w : {"a", "b", "q"}) {
                b.path(s, std::string(R"( tokens { name: ")") + w + R"("  } )", w, 0.0f, f);
            }
            b.path(s, R"( tokens {  n { y: "2" x: "1"  }  } )", "two one", 0.0f, f);
            verbalize = b.build();
        }
    }
};

TEST(FstNormalize, RunsThePipeline) {
    const ToyGrammars t;
    EXPECT_EQ(normalize(t.classify, t.verbalize, nullptr, "a b", " "), "a b");
    EXPECT_EQ(normalize(t.classify, t.verbalize, nullptr, "a b", ""), "ab");
    EXPECT_EQ(normalize(t.classify, t.verbalize, nullptr, "n", " "), "two one");  // second order accepted
}

TEST(FstNormalize, RejectedTextComesBackByteForByte) {
    const ToyGrammars t;
    for (const char* text : {"zz  ,top ?", "", "  a b", "\xE2\x80\x83 odd\tspacing "}) {
        EXPECT_EQ(normalize(t.classify, t.verbalize, nullptr, text, " "), text);
    }
}

TEST(FstNormalize, ATokenThatCannotBeSpokenIsDroppedAndItsSeparatorsCollapse) {
    const ToyGrammars t;
    // "bad" has no reading in any order: it is left out, the tokens around it are spoken.
    EXPECT_EQ(normalize(t.classify, t.verbalize, nullptr, "q", " "), "q");
    EXPECT_EQ(normalize(t.classify, t.verbalize, nullptr, "x q", " "), "q");
    EXPECT_EQ(normalize(t.classify, t.verbalize, nullptr, "a x b", " "), "a b");
    EXPECT_EQ(normalize(t.classify, t.verbalize, nullptr, "a x b", ""), "ab");
}

}  // namespace
}  // namespace lexnorm::fst::driver
