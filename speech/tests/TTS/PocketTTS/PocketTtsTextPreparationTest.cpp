#include <gtest/gtest.h>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "platform/SystemLog.hpp"
#include "speech/TTS/PocketTTS/PocketTtsTextPreparation.hpp"

namespace ostrel {
namespace {

using namespace PocketTtsSynthesizer;
using L = PocketTtsLanguage;
using Strings = std::vector<std::string>;

const SentencePieceTokenizer& chars() {
    static const SentencePieceTokenizer t(testing::sentencePieceModel(testing::characterPieces()));
    return t;
}

TEST(PocketTtsTextPreparation, SentencesEndOnlyWhereTheyEnd) {
    EXPECT_EQ(splitSentences("Dr. Smith arrived. He sat.", L::english), (Strings{"Dr. Smith arrived.", "He sat."}));
    EXPECT_EQ(splitSentences("It costs 3.5 dollars.", L::english), (Strings{"It costs 3.5 dollars."}));
    EXPECT_EQ(splitSentences("J. Doe called.", L::english), (Strings{"J. Doe called."}));
    EXPECT_EQ(splitSentences("Hello! How are you? Fine.", L::english), (Strings{"Hello!", "How are you?", "Fine."}));
    EXPECT_EQ(splitSentences("in 2019. 2020 was", L::english), (Strings{"in 2019.", "2020 was"}));
    EXPECT_EQ(splitSentences("Mme. Dupont et cf. fig. 3 ici.", L::french24L), (Strings{"Mme. Dupont et cf. fig. 3 ici."}));
    EXPECT_EQ(splitSentences("Mme. Dupont.", L::german), (Strings{"Mme.", "Dupont."}));
    EXPECT_EQ(splitSentences("Prof. Weber kam.", L::german), (Strings{"Prof. Weber kam."}));
    // A lone point ends a sentence of no words; a lower-case initial is a word like any other.
    EXPECT_EQ(splitSentences(". Hi.", L::english), (Strings{".", "Hi."}));
    EXPECT_EQ(splitSentences("see j. Doe.", L::english), (Strings{"see j.", "Doe."}));
    EXPECT_EQ(splitSentences("It is 3.", L::english), (Strings{"It is 3."}));
    // A decimal point is one with a digit right after it, also at the very end of the text.
    EXPECT_EQ(splitSentences("It is 3.5", L::english), (Strings{"It is 3.5"}));
    EXPECT_EQ(splitSentences("Pi is 3.1", L::english), (Strings{"Pi is 3.1"}));
}

TEST(PocketTtsTextPreparation, ClausesKeepNumbersWhole) {
    EXPECT_EQ(splitAtClauseBoundaries("1,000 apples, 2 pears; 3 plums"), (Strings{"1,000 apples,", "2 pears;", "3 plums"}));
    EXPECT_EQ(splitAtClauseBoundaries(",a"), (Strings{",", "a"}));
    EXPECT_EQ(splitAtClauseBoundaries("a: b;c:"), (Strings{"a:", "b;", "c:"}));
    EXPECT_EQ(splitAtClauseBoundaries("a 1,"), (Strings{"a 1,"}));
    // Only a comma with a digit on both sides stays inside its clause.
    EXPECT_EQ(splitAtClauseBoundaries("x,2 and 3,y"), (Strings{"x,", "2 and 3,", "y"}));
}

TEST(PocketTtsTextPreparation, ChunksStayWithinTheBudget) {
    // Every character is a token and every blank a marker: "aaaa bbbb" is 10 tokens.
    const std::string text = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm.";
    const auto chunks = chunkTextWithMetadata(text, chars(), 20, L::english);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_FALSE(chunks[0].isMidSentence);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0) {
            EXPECT_TRUE(chunks[i].isMidSentence);
        }
        EXPECT_LE(chars().encode(chunks[i].text).size(), 20u) << chunks[i].text;
    }
    // Nothing lost or reordered.
    std::string joined;
    for (const auto& c : chunks) joined += (joined.empty() ? "" : " ") + c.text;
    EXPECT_EQ(joined, text);

    // A text that fits stays whole, inner line breaks included; abbreviations and decimals do not cut.
    EXPECT_EQ(chunkTextWithMetadata("  Dr. Who\npaid 3.5. Ok  ", chars(), 50, L::english),
              (std::vector<TextChunk>{{"Dr. Who\npaid 3.5. Ok", false}}));
    EXPECT_EQ(chunkTextWithMetadata("", chars(), 50, L::english), (std::vector<TextChunk>{{"", false}}));
    // Carriage returns are line breaks: trimmed at both ends with the others.
    EXPECT_EQ(chunkTextWithMetadata("\r\n Hi.\r\n\r", chars(), 50, L::english), (std::vector<TextChunk>{{"Hi.", false}}));
    const auto sentences = chunkTextWithMetadata("Dr. Aaaaaa bbbbb. Prof. Ccccc 3.5 dd.", chars(), 20, L::english);
    EXPECT_EQ(sentences, (std::vector<TextChunk>{{"Dr. Aaaaaa bbbbb.", false}, {"Prof. Ccccc 3.5 dd.", false}}));
    // With the default budget of 50 tokens.
    std::string longText;
    for (int i = 0; i < 30; ++i) longText += "word" + std::to_string(i % 10) + (i % 7 == 6 ? ". " : " ");
    for (const auto& c : chunkTextWithMetadata(longText, chars(), PocketTtsConstants::maxTokensPerChunk, L::english))
        EXPECT_LE(chars().encode(c.text).size(), 50u) << c.text;
}

TEST(PocketTtsTextPreparation, WordSplittingNeverLeavesALoneLastWord) {
    const auto pieces = splitAtWordBoundaries("aaaa bbbb cccc dddd eeee", chars(), 15);
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_NE(pieces.back().find(' '), std::string::npos);
    EXPECT_EQ(splitAtWordBoundaries("single", chars(), 1), (Strings{"single"}));
    // Each word is five tokens: a lone last word takes the word before it, unless that would
    // leave nothing behind.
    EXPECT_EQ(splitAtWordBoundaries("aaaa bbbb cccc", chars(), 10), (Strings{"aaaa", "bbbb cccc"}));
    EXPECT_EQ(splitAtWordBoundaries("aaaa bbbb", chars(), 5), (Strings{"aaaa", "bbbb"}));
    EXPECT_EQ(splitAtWordBoundaries("aaaa bbbb cccc", chars(), 5), (Strings{"aaaa", "bbbb", "cccc"}));
}

TEST(PocketTtsTextPreparation, NormalisationPadsShortChunks) {
    struct Row {
        std::string text;
        bool mid;
        L language;
        std::string out;
        int frames;
    };
    const std::string pad(8, ' ');
    const std::vector<Row> rows = {
        {"hello world", false, L::english, pad + "Hello world.", 3},
        {"Wait:", false, L::english, pad + "Wait.", 3},
        {"so,;", false, L::english, pad + "So.", 3},
        {"Really?", false, L::english, pad + "Really?", 3},
        {"one two three four five", false, L::english, "One two three four five.", 1},
        {"and then  he\nleft,", true, L::english, "and then he left,", 1},
        {"\rand then\r", true, L::english, "and then", 1},
        {"\u00dfa", false, L::english, pad + "SSa.", 3},
        {"3 cats", false, L::english, pad + "3 cats.", 3},
        {"", false, L::english, pad, 3},
        {"\u00abBonjour\u00bb\u00a0toi", false, L::french24L, pad + "\"Bonjour\" toi.", 3},
        {"\u00abHallo\u00bb\u00a0du", false, L::german, pad + "\u00abHallo\u00bb du.", 3},
        {"\u201cquoted\u201d \u2018it\u2019", false, L::english, pad + "\"quoted\" 'it'.", 3},
        {"stop!", false, L::english, pad + "Stop!", 3},
        {"\U0001F600 hi\U0001F600", true, L::english, "\U0001F600 hi\U0001F600", 1},
        {"\U0001F600\u2003\u2003hi", false, L::english, pad + "\U0001F600 hi.", 3},
    };
    for (const auto& r : rows) {
        const auto n = normalizeText(r.text, r.mid, r.language);
        EXPECT_EQ(n.text, r.out) << r.text;
        EXPECT_EQ(n.framesAfterEos, r.frames) << r.text;
    }
}

TEST(PocketTtsTextPreparation, FrameCapsAndEmbeddings) {
    EXPECT_EQ(estimateMaxFrames(""), 25);
    EXPECT_EQ(estimateMaxFrames("one"), 37);
    EXPECT_EQ(estimateMaxFrames("one two"), 50);
    EXPECT_EQ(estimateMaxFrames("a b c d"), 75);
    EXPECT_EQ(estimateMaxFrames("a\nb"), 37);
    PocketTtsConstantsBundle constants{std::vector<float>(32), {}, chars(), std::nullopt};
    for (int r = 0; r < 3; ++r) constants.textEmbedTable.insert(constants.textEmbedTable.end(), 1024, static_cast<float>(r));
    const auto rows = embedTokens({-1, 3, 1}, constants);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], 0.0f);
    EXPECT_EQ(rows[1][1023], 2.0f);
    EXPECT_EQ(rows[2][5], 1.0f);
    EXPECT_TRUE(embedTokens({}, constants).empty());
}

TEST(PocketTtsTextPreparation, OversizedSentencesJoinClausesWhileTheyFit) {
    // Every character is a token and the text's blanks and its start are markers: "aa, bb," is 8.
    struct Row {
        std::string sentence;
        int budget;
        Strings pieces;
    };
    const std::vector<Row> rows = {
        // Clauses join up to the budget; a clause too long alone goes to the word splitter.
        {"aa, bb, cccccccc, dd", 8, {"aa, bb,", "cccccccc,", "dd"}},
        // After a full piece, the next clause starts the new one and takes the following ones.
        {"aa, bb, ccc, dd", 8, {"aa, bb,", "ccc, dd"}},
        {"aa, bb, ccc, dd", 7, {"aa,", "bb,", "ccc,", "dd"}},
        // A clause of several words too long alone is cut at its words; the next clause starts afresh.
        {"aaa bbb ccc ddd, e", 8, {"aaa bbb", "ccc", "ddd,", "e"}},
        {"", 8, {""}},
    };
    for (const auto& r : rows) EXPECT_EQ(splitOversizedSentence(r.sentence, chars(), r.budget), r.pieces) << r.sentence;
}

TEST(PocketTtsTextPreparation, PiecesMergeOnlyWithPiecesOfTheSameKind) {
    using Chunks = std::vector<TextChunk>;
    // Whole sentences merge while they fit (exactly the budget fits), and a sentence too long for one
    // chunk is a first piece and later, mid-sentence ones.
    EXPECT_EQ(chunkTextWithMetadata("Aa. Bb. Cccccccccccc.", chars(), 12, L::english),
              (Chunks{{"Aa. Bb.", false}, {"Cccccccccccc.", false}}));
    EXPECT_EQ(chunkTextWithMetadata("Aa. Bbbb, cccc, dddd.", chars(), 10, L::english),
              (Chunks{{"Aa. Bbbb,", false}, {"cccc,", true}, {"dddd.", true}}));
    EXPECT_EQ(chunkTextWithMetadata("Aa. Bbbb, cccc, dddd.", chars(), 12, L::english),
              (Chunks{{"Aa.", false}, {"Bbbb, cccc,", false}, {"dddd.", true}}));
    // A mid-sentence piece never merges with the next whole sentence, though both would fit.
    EXPECT_EQ(chunkTextWithMetadata("Bbbbbb, cc. Ee.", chars(), 8, L::english),
              (Chunks{{"Bbbbbb,", false}, {"cc.", true}, {"Ee.", false}}));
}

TEST(PocketTtsTextPreparation, EveryLineBreakAndBlankIsTrimmed) {
    // Line feed to carriage return, next line, line and paragraph separators: trimmed from a chunk.
    EXPECT_EQ(chunkTextWithMetadata("\u000B\u000C\u0085\u2028Hi.\u2029\u000A", chars(), 50, L::english),
              (std::vector<TextChunk>{{"Hi.", false}}));
    // Only blanks (tabs and space separators) are trimmed from sentences: a line break stays.
    EXPECT_EQ(splitSentences("\tOne.\u00A0\u3000Two.\t\nThree.", L::english), (Strings{"One.", "Two.", "\nThree."}));
    EXPECT_EQ(splitAtClauseBoundaries("\ta,\u2003b;\t"), (Strings{"a,", "b;"}));
    // French turns both no-break spaces into blanks; other languages keep them.
    EXPECT_EQ(normalizeText("a\u202Fb\u00A0c", true, L::french24L).text, "a b c");
    EXPECT_EQ(normalizeText("a\u202Fb", true, L::english).text, "a b");  // folded as white space
    EXPECT_EQ(chunkTextWithMetadata("a\u202Fb", chars(), 50, L::french24L), (std::vector<TextChunk>{{"a b", false}}));
    EXPECT_EQ(chunkTextWithMetadata("a\u202Fb", chars(), 50, L::english), (std::vector<TextChunk>{{"a\u202Fb", false}}));
    // Four words are still a short chunk.
    EXPECT_EQ(normalizeText("a b c d", false, L::english).framesAfterEos, 3);
    EXPECT_EQ(normalizeText("a b c d", false, L::english).text, std::string(8, ' ') + "A b c d.");
}

TEST(PocketTtsTextPreparation, OutOfRangeTokenIdsAreClampedWithAWarning) {
    PocketTtsConstantsBundle constants{std::vector<float>(32), {}, chars(), std::nullopt};
    for (int r = 0; r < 3; ++r) constants.textEmbedTable.insert(constants.textEmbedTable.end(), 1024, static_cast<float>(r));
    platform::SystemLog::shared().clear();
    const auto rows = embedTokens({2, 3, -1, 0, 7}, constants);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][0], 2.0f);
    EXPECT_EQ(rows[1][1023], 2.0f);
    EXPECT_EQ(rows[2][0], 0.0f);
    EXPECT_EQ(rows[3][512], 0.0f);
    EXPECT_EQ(rows[4][0], 2.0f);
    std::vector<std::string> warnings;
    for (const auto& e : platform::SystemLog::shared().entries())
        if (e.message.rfind("Token ID ", 0) == 0) warnings.push_back(e.message);
    EXPECT_EQ(warnings, (Strings{"Token ID 3 out of range [0, 3), clamping", "Token ID -1 out of range [0, 3), clamping",
                                 "Token ID 7 out of range [0, 3), clamping"}));
    EXPECT_TRUE(embedTokens({0}, PocketTtsConstantsBundle{std::vector<float>(32), {}, chars(), std::nullopt}).empty());
}

}  // namespace
}  // namespace ostrel
