#include <gtest/gtest.h>

#include <cstring>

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

int sentencePieceParseCase(const std::string& bytes) {
    try {
        SentencePieceProto::parse(bytes);
    } catch (const SentencePieceProto::ParseError& e) {
        return static_cast<int>(e.errorCase());
    }
    return -1;
}

// One vocabulary entry holding `fields` (already encoded), as field 1 of the model.
std::string sentencePieceEntry(const std::string& fields) {
    std::string length;
    for (std::size_t n = fields.size();; n >>= 7) {
        if (n < 0x80) {
            length += static_cast<char>(n);
            break;
        }
        length += static_cast<char>(0x80 | (n & 0x7F));
    }
    return "\x0A" + length + fields;
}

TEST(SentencePieceTokenizer, PieceTextsMustBeValidUtf8) {
    struct Row {
        std::string bytes;
        bool valid;
    };
    const std::vector<Row> rows = {
        {"\xC2\x80", true},           {"\xDF\xBF", true},          {"\xE0\xA0\x80", true},
        {"\xED\x9F\xBF", true},       {"\xEE\x80\x80", true},      {"\xF0\x90\x80\x80", true},
        {"\xF4\x8F\xBF\xBF", true},   {"a\x7F", true},             {"\xC0\x80", false},
        {"\xC1\xBF", false},          {"\xE0\x9F\xBF", false},     {"\xF0\x8F\xBF\xBF", false},
        {"\xED\xA0\x80", false},      {"\xED\xBF\xBF", false},     {"\xF4\x90\x80\x80", false},
        {"\xC3", false},              {"\xE2\x82", false},         {"\xC3\x28", false},
        {"\xE2\x28\xA1", false},      {"\xF0\x90\x28\x80", false}, {"\x80", false},
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& r : rows) {
        const std::string model = sentencePieceEntry("\x0A" + std::string(1, static_cast<char>(r.bytes.size())) + r.bytes);
        EXPECT_EQ(sentencePieceParseCase(model), r.valid ? -1 : static_cast<int>(Case::invalidUtf8)) << r.bytes;
    }
}

TEST(SentencePieceTokenizer, VarintsOfSeveralBytesAndEveryWireTypeAreRead) {
    // A piece text of 200 bytes (a two-byte length) and one of 20000 (three bytes).
    const std::string twoHundred(200, 'a'), twenty(20000, 'b');
    const auto long1 = SentencePieceProto::parse(sentencePieceEntry("\x0A\xC8\x01" + twoHundred));
    ASSERT_EQ(long1.size(), 1u);
    EXPECT_EQ(long1[0].piece, twoHundred);
    const auto long2 = SentencePieceProto::parse(sentencePieceEntry("\x0A\xA0\x9C\x01" + twenty));
    ASSERT_EQ(long2.size(), 1u);
    EXPECT_EQ(long2[0].piece, twenty);

    // The score is little-endian; a later text or score replaces an earlier one; other fields of
    // each wire type are skipped inside an entry: field 3 (varint), 4 (64-bit), 5 (32-bit), 6 (bytes).
    const std::string entry = std::string("\x0A\x01x\x15\x00\x00\x00\x40", 8) + "\x0A\x02yz" +
                              std::string("\x15\x00\x00\xC0\xBF", 5) + std::string("\x18\xFF\x01", 3) +
                              std::string("\x21\x01\x02\x03\x04\x05\x06\x07\x08", 9) +
                              std::string("\x2D\x01\x02\x03\x04", 5) + std::string("\x32\x02\x0A\x01", 4);
    // At the top level: a varint of ten bytes (the tenth gives bit 63), a 64-bit and a 32-bit field,
    // a field of bytes other than 1, and a key of two bytes (field 17, whose first byte alone would
    // read as field 1).
    const std::string top = std::string("\x10\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 11) +
                            std::string("\x19\x01\x02\x03\x04\x05\x06\x07\x08", 9) + std::string("\x1D\x01\x02\x03\x04", 5) +
                            std::string("\x12\x03\x0A\x01q", 5) + std::string("\x8A\x01\x03\x0A\x01r", 6);
    const auto pieces = SentencePieceProto::parse(top + sentencePieceEntry(entry) + top);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].piece, "yz");
    EXPECT_EQ(pieces[0].score, -1.5f);
    const auto exact = SentencePieceProto::parse(sentencePieceEntry(std::string("\x0A\x01x\x15\x01\x02\x03\x04", 8)));
    ASSERT_EQ(exact.size(), 1u);
    std::uint32_t bits = 0x04030201u;
    float expected;
    std::memcpy(&expected, &bits, 4);
    EXPECT_EQ(exact[0].score, expected);

    // Too few bytes left for a fixed-width field, at the top level and inside an entry.
    for (const std::string& bytes : {std::string("\x19\x01\x02\x03\x04\x05\x06\x07", 8), std::string("\x1D\x01\x02\x03", 4),
                                     sentencePieceEntry(std::string("\x21\x01\x02\x03\x04\x05\x06\x07", 8)),
                                     sentencePieceEntry(std::string("\x2D\x01\x02\x03", 4)),
                                     sentencePieceEntry(std::string("\x15\x01\x02\x03", 4)),
                                     std::string("\x0A\x04\x15\x01\x02\x03", 6) + "\x0A\x01x"})
        EXPECT_EQ(sentencePieceParseCase(bytes), static_cast<int>(Case::unexpectedEnd)) << bytes.size();
    for (const std::string& bytes : {std::string("\x0C"), std::string("\x0E"), std::string("\x0F"),
                                     sentencePieceEntry(std::string("\x1B", 1))})
        EXPECT_EQ(sentencePieceParseCase(bytes), static_cast<int>(Case::invalidData)) << bytes.size();
}

TEST(SentencePieceTokenizer, PiecesAreMatchedScalarByScalar) {
    // A two-scalar piece of four bytes is found: the longest piece counts scalars.
    auto accents = tokenizer({{"\u2581", -1}, {"\u00e9", -5}, {"\u00e9\u00e9", -1}});
    EXPECT_EQ(accents.encode("\u00e9\u00e9"), (std::vector<int>{0, 2}));
    EXPECT_EQ(accents.maxPieceLength(), 2);
    // Bytes that start no scalar, and a scalar cut short at the end, are one unit each and dropped.
    auto plain = tokenizer({{"\u2581", -1}, {"a", -1}, {"b", -1}});
    EXPECT_EQ(plain.encode("a\x80" "b"), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(plain.encode("a\xF8" "b"), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(plain.encode("ab\xE2\x82"), (std::vector<int>{0, 1, 2}));
    // Only the blank becomes a marker: a tab stays a character of its own.
    auto tab = tokenizer({{"\u2581", -1}, {"\t", -1}, {"a", -1}});
    EXPECT_EQ(tab.encode("\ta a"), (std::vector<int>{0, 1, 2, 0, 2}));
}

}  // namespace
}  // namespace ostrel
