#include <gtest/gtest.h>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "speech/TTS/PocketTTS/SentencePieceTokenizer.hpp"

namespace ostrel {
namespace {

using testing::sentencePieceModel;
using Case = SentencePieceProto::ParseErrorCase;

SentencePieceTokenizer tokenizer(const std::vector<std::pair<std::string, float>>& pieces) {
    return SentencePieceTokenizer(sentencePieceModel(pieces));
}

TEST(SentencePieceTokenizer, ViterbiPicksTheBestSegmentation) {
    struct Row {
        std::vector<std::pair<std::string, float>> pieces;
        std::string text;
        std::vector<int> ids;
    };
    const std::vector<Row> rows = {
        // -1 beats -2 + -2.
        {{{"\u2581a", -1}, {"\u2581", -2}, {"a", -2}}, "a", {0}},
        // A tie: the longest last piece wins.
        {{{"\u2581", -1}, {"a", -1}, {"\u2581a", -2}}, "a", {2}},
        // One blank is two markers.
        {{{"\u2581", -1}}, " ", {0, 0}},
        // Uncoverable "!": per-character fallback, the "!" is dropped.
        {{{"\u2581", -1}, {"h", -1}, {"i", -1}}, "hi!", {0, 1, 2}},
        // The fallback goes scalar by scalar: a four-byte scalar is one, and kept when it is a piece.
        {{{"\u2581", -1}, {"\U0001F600", -1}, {"\u00e9", -1}, {"\u20ac", -1}}, "\U0001F600\u00e9\u20ac!",
         {0, 1, 2, 3}},
        {{{"\u2581", -1}}, "", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(tokenizer(r.pieces).encode(r.text), r.ids) << r.text;
}

TEST(SentencePieceTokenizer, ComposedAndDecomposedAccentsMatchTheSamePiece) {
    // A piece written with a combining accent matches the precomposed letter of the text.
    auto t = tokenizer({{"\u2581", -1}, {"e\u0301", -1}});
    EXPECT_EQ(t.encode("\u00e9"), (std::vector<int>{0, 1}));
}

TEST(SentencePieceTokenizer, LaterDuplicatesWinAndAnEmptyModelEncodesNothing) {
    auto t = tokenizer({{"ab", -1}, {"ab", -1}});
    EXPECT_EQ(t.pieceId("ab"), 1);
    SentencePieceTokenizer empty("");
    EXPECT_TRUE(empty.pieces().empty());
    EXPECT_TRUE(empty.encode("hello").empty());
}

TEST(SentencePieceTokenizer, MalformedFilesFailWithTheirCase) {
    auto parseCase = [](const std::string& bytes) {
        try {
            SentencePieceProto::parse(bytes);
        } catch (const SentencePieceProto::ParseError& e) {
            return static_cast<int>(e.errorCase());
        }
        return -1;
    };
    EXPECT_EQ(parseCase("\x0B"), static_cast<int>(Case::invalidData));            // wire type 3
    EXPECT_EQ(parseCase("\x0A\x05\x0A"), static_cast<int>(Case::unexpectedEnd));  // length past the end
    EXPECT_EQ(parseCase(std::string("\x0A\x03\x0A\x01\xFF", 5)), static_cast<int>(Case::invalidUtf8));
    EXPECT_EQ(parseCase(std::string(11, '\x80')), static_cast<int>(Case::invalidData));
    EXPECT_EQ(parseCase("\x80"), static_cast<int>(Case::unexpectedEnd));
    EXPECT_EQ(parseCase(std::string("\x0D\x01\x02", 3)), static_cast<int>(Case::unexpectedEnd));  // 32-bit short
    // Other fields are skipped: a varint field, then a piece with a piece type.
    const std::string withType = std::string("\x08\x05", 2) + "\x0A\x05\x0A\x01x\x18\x01";
    const auto pieces = SentencePieceProto::parse(withType);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].piece, "x");
    EXPECT_EQ(pieces[0].score, 0.0f);
}

}  // namespace
}  // namespace ostrel
