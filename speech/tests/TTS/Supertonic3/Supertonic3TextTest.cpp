#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/TTS/Shared/TextUnicode.hpp"
#include "speech/TTS/Supertonic3/Pipeline/Preprocess/Supertonic3TextChunker.hpp"
#include "speech/TTS/Supertonic3/Pipeline/Preprocess/Supertonic3UnicodeProcessor.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Error.hpp"

namespace ostrel {
namespace {

using P = Supertonic3UnicodeProcessor;
namespace Chunker = Supertonic3TextChunker;

template <class F>
std::string errorOf(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// An indexer whose id of scalar v is v + 1000, covering the first 0x3000 scalars.
std::vector<std::int64_t> indexer() {
    std::vector<std::int64_t> v(0x3000);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::int64_t(i) + 1000;
    return v;
}

std::string supertonic3TextUtf8(char32_t c) {
    if (c < 0x80) return std::string(1, char(c));
    if (c < 0x800) return {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    if (c < 0x10000) return {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    return {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
}

std::string body(const std::string& text) {
    const std::string tagged = P::preprocess(text, "en");
    return tagged.substr(4, tagged.size() - 9);
}

TEST(Supertonic3EncoderTest, HelloWorldGivesTheTaggedRowAndMask) {
    EXPECT_EQ(P::preprocess("Hello world", "en"), "<en>Hello world.</en>");
    const auto e = P(indexer()).encode({"Hello world"}, {"en"});
    ASSERT_EQ(e.ids.size(), 1u);
    ASSERT_EQ(e.ids[0].size(), 128u);
    const std::string tagged = "<en>Hello world.</en>";
    for (std::size_t i = 0; i < 128; ++i) {
        EXPECT_EQ(e.ids[0][i], i < 21 ? std::int64_t(static_cast<unsigned char>(tagged[i])) + 1000 : 0) << i;
        EXPECT_EQ(e.mask[0][0][i], i < 21 ? 1.0f : 0.0f) << i;
    }
    ASSERT_EQ(e.mask[0].size(), 1u);
}

TEST(Supertonic3EncoderTest, NormalisationRules) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Wait , what ?", "Wait, what?"},
        {"e.g., this", "for example, this."},
        {"E.g., this", "E.g., this."},
        {"[note]", "note."},
        {"rock 'n' roll", "rock'n' roll."},
        {"x \u2665 y", "x y."},
        {"say \"\"\"hi\"", "say \"hi\""},
        {"say \"\"hi\"\" ``now``", "say \"hi\"'now'"},  // a doubled mark becomes one, not none
        {"(done)", "(done)"},
        {"\u7D42\u308F\u308A\u3002", "\u7D42\u308F\u308A\u3002"},
        {"mail me@home", "mail me at home."},
        {"a\u2014b \u201Cc\u201D", "a-b \"c\""},
        {"one\n\t two", "one two."},
        {"one\rtwo\fthree", "one two three."},
        {"wait\u2026", "wait..."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(body(in), out) << in;
}

TEST(Supertonic3EncoderTest, LanguageAndEmptyTextErrors) {
    const P p(indexer());
    EXPECT_EQ(errorOf([&] { p.encode({"Hello"}, {"EN"}); }).rfind("Supertonic3 unsupported language 'EN'. Available: en, ", 0),
              0u);
    EXPECT_EQ(errorOf([&] { p.encode({"\U0001F600\U0001F680"}, {"en"}); }),
              "Supertonic3 received empty text after normalization.");
    EXPECT_EQ(errorOf([&] { p.encode({"ok", "fine"}, {"en", "xx"}); })
                  .rfind("Supertonic3 unsupported language 'xx'", 0),
              0u);
    const auto two = p.encode({"a", "bb"}, {"en", "de"});
    ASSERT_EQ(two.ids.size(), 2u);
    EXPECT_EQ(two.mask[0][0][11], 0.0f);  // "<en>a.</en>" is 11 scalars
    EXPECT_EQ(two.mask[0][0][10], 1.0f);
    EXPECT_EQ(two.mask[1][0][11], 1.0f);
}

TEST(Supertonic3EncoderTest, ScalarsAreCountedAfterDecompositionAndUnknownOnesGetMinusOne) {
    const auto e = P(indexer()).encode({"\u00E9"}, {"en"});
    EXPECT_EQ(e.ids[0][4], 'e' + 1000);
    EXPECT_EQ(e.ids[0][5], 0x0301 + 1000);
    const auto k = P(indexer()).encode({"\uD55C"}, {"ko"});  // a Hangul syllable: three jamo
    EXPECT_EQ(k.ids[0][4], 0x1112 + 1000);
    EXPECT_EQ(k.ids[0][7], '.' + 1000);
    const auto far = P(std::vector<std::int64_t>(0x80, 1)).encode({"\u00E9"}, {"en"});
    EXPECT_EQ(far.ids[0][5], -1);
    // The first scalar past the table is unknown too: 'e' (0x65) of the tag with a table of 0x65 ids.
    const auto edge = P(std::vector<std::int64_t>(0x65, 1)).encode({"d"}, {"en"});
    EXPECT_EQ(edge.ids[0][0], 1);
    EXPECT_EQ(edge.ids[0][1], -1);
    EXPECT_EQ(edge.ids[0][4], 1);  // 'd' is 0x64
}

// Emoji and pictographs are dropped, range by range, up to each range's last scalar; a text that is a
// single mark is not empty.
TEST(Supertonic3EncoderTest, EmojiRangesAndASingleMark) {
    for (const char32_t c : {0x1F300, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F700, 0x1F7FF, 0x1F800, 0x1F9FF, 0x1FA00, 0x1FAFF,
                             0x2600, 0x26FF, 0x2700, 0x27BF, 0x1F1E6, 0x1F1FF}) {
        const std::string x = supertonic3TextUtf8(c);
        EXPECT_EQ(body("a" + x + "b"), "ab.") << std::hex << std::uint32_t(c);
    }
    for (const char32_t c : {0x25FF, 0x27C0, 0x1F1E5, 0x1FB00}) {
        const std::string x = supertonic3TextUtf8(c);
        EXPECT_EQ(body("a" + x + "b"), "a" + x + "b.") << std::hex << std::uint32_t(c);
    }
    const auto mark = P(indexer()).encode({"!"}, {"en"});
    EXPECT_EQ(mark.ids[0][4], '!' + 1000);
    EXPECT_EQ(mark.mask[0][0][9], 1.0f);  // "<en>!</en>" is 10 scalars
    EXPECT_EQ(mark.mask[0][0][10], 0.0f);
}

TEST(Supertonic3EncoderTest, AnOverlongRowIsCutAt128AndStillEncoded) {
    // A 130-letter word: "<en>" + 130 letters + "." + "</en>" is 140 scalars; the row keeps the first 128.
    const std::string text(130, 'a');
    const auto e = P(indexer()).encode({text}, {"en"});
    ASSERT_EQ(e.ids[0].size(), 128u);
    EXPECT_EQ(e.ids[0][3], '>' + 1000);
    EXPECT_EQ(e.ids[0][4], 'a' + 1000);
    EXPECT_EQ(e.ids[0][127], 'a' + 1000);
    for (float m : e.mask[0][0]) EXPECT_EQ(m, 1.0f);
}

TEST(Supertonic3ChunkerTest, ParagraphsAndSentences) {
    EXPECT_TRUE(Chunker::chunk(" \n \n ", 70).empty());
    const std::string seventy = "One. Two.\nThree is here and it goes on for a while until seventy ch";
    ASSERT_EQ(tts_text::graphemes(seventy).size(), 67u);
    EXPECT_EQ(Chunker::chunk("  " + seventy + "  ", 70), std::vector<std::string>{seventy});
    // At exactly the limit too: packed by sentences, the line break would become a space.
    const std::string atLimit = seventy + "ars";
    ASSERT_EQ(tts_text::graphemes(atLimit).size(), 70u);
    EXPECT_EQ(Chunker::chunk(atLimit, 70), std::vector<std::string>{atLimit});
    EXPECT_EQ(Chunker::chunk("First part.\n  \nSecond part.", 70),
              (std::vector<std::string>{"First part.", "Second part."}));
    EXPECT_EQ(Chunker::chunk("First part.\nSecond part.", 70), std::vector<std::string>{"First part.\nSecond part."});

    const std::string s1 = "Aaaaa aaaaa aaaaa aaaaa aaaa.", s2 = "Bbbbb bbbbb bbbbb bbbbb bbbb.",
                      s3 = "Ccccc ccccc ccccc ccccc cccc.";
    ASSERT_EQ(s1.size(), 29u);
    const std::string a = s1 + " ", b = s2 + " ";  // 30 characters each with the space
    const auto three = Chunker::chunk(a + b + s3 + " ", 70);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0], s1 + " " + s2);
    EXPECT_EQ(three[1], s3);

    EXPECT_EQ(Chunker::splitSentences("Hello.World"), std::vector<std::string>{"Hello.World"});
    EXPECT_EQ(Chunker::splitSentences("I met Mr. Smith. He smiled."),
              (std::vector<std::string>{"I met Mr. Smith. ", "He smiled."}));
    EXPECT_EQ(Chunker::splitSentences("He met Dr. Smith."), std::vector<std::string>{"He met Dr. Smith."});
    // The candidate after a cut runs from that cut to the mark.
    EXPECT_EQ(Chunker::splitSentences("One. Two Dr. Three."), (std::vector<std::string>{"One. ", "Two Dr. Three."}));
    EXPECT_EQ(Chunker::splitSentences("I live on Main ST. It is."),
              (std::vector<std::string>{"I live on Main ST. ", "It is."}));
}

TEST(Supertonic3ChunkerTest, LimitsCommasAndWords) {
    const std::string exactly70(70, 'x');
    const std::string sentence70 = std::string(34, 'a') + " " + std::string(34, 'b') + ".";
    ASSERT_EQ(sentence70.size(), 70u);
    EXPECT_EQ(Chunker::chunk(sentence70 + " " + sentence70, 70), (std::vector<std::string>{sentence70, sentence70}));
    const std::string word100(100, 'w');
    EXPECT_EQ(Chunker::chunk(word100, 70), std::vector<std::string>{word100});
    EXPECT_EQ(Chunker::chunk(std::string(57, 'k'), 57).size(), 1u);
    EXPECT_EQ(Chunker::chunk(std::string(28, 'k') + " " + std::string(28, 'k'), 57).size(), 1u);
    EXPECT_EQ(Chunker::chunk(std::string(29, 'k') + " " + std::string(28, 'k'), 57).size(), 2u);

    // A sentence over the limit is packed by commas: the commas are dropped, the parts joined again
    // with ", ", and the comma where a new chunk starts is lost. A thousands separator is no split point.
    const std::string longSentence =
        "We counted 1,000 birds on the northern shore this morning, then another 2,500 near the old harbour wall.";
    const auto chunks = Chunker::chunk(longSentence, 70);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], "We counted 1,000 birds on the northern shore this morning");
    EXPECT_EQ(chunks[1], "then another 2,500 near the old harbour wall.");
    const std::string parts = "alpha,beta,gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron";
    ASSERT_GT(parts.size(), 70u);
    const auto joined = Chunker::chunk(parts + ".", 70);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0], "alpha, beta");
    // 12,345,678 and 1,000 are whole; "1,00" and "1,0000" are no thousands groups.
    std::vector<std::string> into;
    Chunker::packCommas("12,345,678 and 1,000,1,00,1,0000", 70, into);
    EXPECT_EQ(into, std::vector<std::string>{"12,345,678 and 1,000, 1, 00, 1, 0000"});
    // A group needs a digit before the comma and three digits after it.
    into.clear();
    Chunker::packCommas("a,000 and 1,2x4 and 1,23x", 70, into);
    EXPECT_EQ(into, std::vector<std::string>{"a, 000 and 1, 2x4 and 1, 23x"});
    into.clear();
    Chunker::packCommas("9,999 and 1,900 and 9,009", 70, into);  // every digit counts
    EXPECT_EQ(into, std::vector<std::string>{"9,999 and 1,900 and 9,009"});
}

// Trimming takes category Z and the line-break and tab characters; \s of the two expressions takes
// tab, line feed, form feed, carriage return and category Z; words split at White_Space.
TEST(Supertonic3ChunkerTest, TheThreeKindsOfWhitespace) {
    for (const std::string ws : {" ", "\t", "\n", "\v", "\f", "\r", "\u0085", "\u00A0", "\u2028", "\u2029", "\u3000"})
        EXPECT_EQ(Chunker::chunk(ws + "Hi" + ws + ws, 70), std::vector<std::string>{"Hi"}) << int(ws[0]);
    for (const std::string kept : {"\x08", "\x0E", "\u0086", "\u200B"})
        EXPECT_EQ(Chunker::chunk(kept + "Hi" + kept, 70), std::vector<std::string>{kept + "Hi" + kept}) << int(kept[0]);

    const std::vector<std::pair<std::string, std::vector<std::string>>> sentences{
        {"One.\fTwo.", {"One.\f", "Two."}},
        {"One.\rTwo.", {"One.\r", "Two."}},
        {"One.\u00A0Two.", {"One.\u00A0", "Two."}},
        {"One.\u2029Two.", {"One.\u2029", "Two."}},
        {"One.\vTwo.", {"One.\vTwo."}},
        {"One.\u0085Two.", {"One.\u0085Two."}},
        {"One. Two. ", {"One. ", "Two. "}},
        {"Dr. Smith is in.", {"Dr. Smith is in."}},
        // The candidate is trimmed of blanks but not of line breaks before its mark.
        {"See Dr . Smith now.", {"See Dr . Smith now."}},
        {"See Dr\t. Smith now.", {"See Dr\t. Smith now."}},
        {"See Dr\u3000. Smith now.", {"See Dr\u3000. Smith now."}},
        {"See Dr\n. Smith now.", {"See Dr\n. ", "Smith now."}},
    };
    for (const auto& [text, expected] : sentences) EXPECT_EQ(Chunker::splitSentences(text), expected) << text;
    for (const std::string a : {"Dr.", "Mr.", "Mrs.", "Ms.", "Prof.", "Sr.", "Jr.", "St.", "Ave.", "Rd.", "Blvd.",
                                "Dept.", "Inc.", "Ltd.", "Co.", "Corp.", "etc.", "vs.", "i.e.", "e.g.", "Ph.D."})
        EXPECT_EQ(Chunker::splitSentences("Ask " + a + " Lee now."), std::vector<std::string>{"Ask " + a + " Lee now."}) << a;

    const std::vector<std::pair<std::string, std::vector<std::string>>> paragraphs{
        {"A\n\f\nB", {"A", "B"}},
        {"A\n \n \nB", {"A", "B"}},
        {"A\n\n\n\nB", {"A", "B"}},
        {"A\n\u2028\nB", {"A", "B"}},
        {"A\n\v\nB", {"A\n\v\nB"}},
        {"\n\nA", {"", "A"}},
        {"A\n\n", {"A"}},
        {"A\n  B", {"A\n  B"}},
    };
    for (const auto& [text, expected] : paragraphs) EXPECT_EQ(Chunker::splitParagraphs(text), expected) << text;

    std::vector<std::string> into;
    Chunker::packWords("aa\u00A0bb\u3000cc\u2028dd\u200Bee", 70, into);
    EXPECT_EQ(into, std::vector<std::string>{"aa bb cc dd\u200Bee"});
}

// A new chunk starts where the joined length would pass the limit: one space between sentences
// and words, a comma and a space between comma parts.
TEST(Supertonic3ChunkerTest, PiecesAreJoinedUpToExactlyTheLimit) {
    const std::string s34 = std::string(33, 'a') + ".", s35 = std::string(34, 'b') + ".", s36 = std::string(35, 'b') + ".";
    EXPECT_EQ(Chunker::chunk(s34 + " " + s35 + " Tail end.", 70), (std::vector<std::string>{s34 + " " + s35, "Tail end."}));
    EXPECT_EQ(Chunker::chunk(s34 + " " + s36 + " Tail end.", 70), (std::vector<std::string>{s34, s36 + " Tail end."}));
    const std::string a34(34, 'a'), b34(34, 'b'), b35(35, 'b');
    EXPECT_EQ(Chunker::chunk(a34 + "," + b34 + ",tail", 70), (std::vector<std::string>{a34 + ", " + b34, "tail"}));
    EXPECT_EQ(Chunker::chunk(a34 + "," + b35 + ",tail", 70), (std::vector<std::string>{a34, b35 + ", tail"}));
}

TEST(Supertonic3ChunkerTest, AChunkIsCutOnlyByTheCharacterLimit) {
    // 55 characters of Hangul decompose to more than 128 scalars; the chunker does not split them
    // again (the encoder cuts the row).
    std::string korean;
    for (int w = 0; w < 14; ++w) korean += std::string(w ? " " : "") + "\uD55C\uAD6D\uC5B4";
    EXPECT_EQ(P(indexer()).encode({korean}, {"ko"}).mask[0][0][127], 1.0f);  // the whole row
    EXPECT_EQ(Chunker::chunk(korean, 57), std::vector<std::string>{korean});
    EXPECT_EQ(Chunker::chunk("Hello there.", 70), std::vector<std::string>{"Hello there."});
}

}  // namespace
}  // namespace ostrel
