#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinJiebaHmm.hpp"

using namespace ostrel;
using platform::ml::testing::TempFolder;
using Tables = MandarinJiebaHmmTables;
using Words = std::vector<std::string>;

namespace {

constexpr double X = -100;  // an unlikely tag

Tables flat(Tables::Emission emit = {}) {
    return Tables({0, 0, 0, 0}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, std::move(emit));
}

std::string record(std::uint32_t codePoint, std::array<float, 4> scores) {
    std::string out;
    for (int s = 0; s < 32; s += 8) out += static_cast<char>((codePoint >> s) & 0xFF);
    for (float f : scores) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int s = 0; s < 32; s += 8) out += static_cast<char>((bits >> s) & 0xFF);
    }
    return out;
}

Tables::LoadError parseError(const std::string& start, const std::string& trans, const std::string& emit) {
    try {
        Tables::parse(start, trans, emit);
    } catch (const Tables::LoadError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return Tables::LoadError::truncated("(none)");
}

// A small model of real-looking scores: 中国 and 人民 are words, 的 stands alone.
Tables realistic() {
    return Tables({-0.26, -3.14e38, -3.14e38, -1.46},
                  {{-3.14e38, -0.92, -0.51, -3.14e38},
                   {-3.14e38, -1.26, -0.33, -3.14e38},
                   {-0.59, -3.14e38, -3.14e38, -0.81},
                   {-0.72, -3.14e38, -3.14e38, -0.67}},
                  {{"中", {-1.0, -9.0, -9.0, -6.0}},
                   {"国", {-9.0, -5.0, -1.0, -6.0}},
                   {"的", {-9.0, -9.0, -9.0, -0.5}},
                   {"人", {-1.0, -8.0, -7.0, -5.0}},
                   {"民", {-8.0, -6.0, -1.0, -7.0}}});
}

}  // namespace

TEST(MandarinJiebaHmmTest, SegmentsIntoWordsThatJoinToTheText) {
    const MandarinJiebaHmm hmm(realistic());
    EXPECT_EQ(hmm.segment("中国的人民"), (Words{"中国", "的", "人民"}));
    EXPECT_EQ(hmm.segment(""), Words{});
    EXPECT_EQ(hmm.segment("国"), Words{"国"}) << "one character is one word whatever the tables say";
    // No emission rows at all: start and transition scores alone decide, every character is kept.
    std::string joined;
    for (const auto& w : hmm.segment("天地玄黄宇宙洪荒")) joined += w;
    EXPECT_EQ(joined, "天地玄黄宇宙洪荒");
}

TEST(MandarinJiebaHmmTest, EqualScoresKeepTheEarlierPredecessor) {
    struct Case {
        const char* why;
        Tables::Emission emit;
        std::string text;
        Words words;
    };
    const std::vector<Case> cases = {
        {"E prefers B over M, and equal E and S at the end give E", {}, "abc", {"a", "bc"}},
        {"S prefers S over E", {{"a", {0, 0, 0, 0}}, {"b", {0, 0, 0, 0}}, {"c", {X, X, X, 0}}}, "abc", {"a", "b", "c"}},
        {"B prefers E over S", {{"a", {0, 0, 0, 0}}, {"b", {0, 0, 0, 0}}, {"c", {0, X, X, X}}, {"d", {X, X, 0, X}}}, "abcd", {"ab", "cd"}},
        {"M prefers M over B", {{"a", {0, 0, 0, 0}}, {"b", {0, 0, 0, 0}}, {"c", {X, 0, X, X}}, {"d", {X, X, 0, X}}}, "abcd", {"abcd"}},
    };
    for (const auto& c : cases) EXPECT_EQ(MandarinJiebaHmm(flat(c.emit)).segment(c.text), c.words) << c.why;
}

TEST(MandarinJiebaHmmTest, TablesWrittenAndReadBackSegmentAlike) {
    const Tables original = realistic();
    const auto [start, trans, emit] = original.encoded();
    ASSERT_EQ(start.size(), 16u);
    ASSERT_EQ(trans.size(), 64u);
    ASSERT_EQ(emit.size(), 5u * 20u);
    // Records come out in ascending code-point order: 中 U+4E2D, 人 U+4EBA, 国 U+56FD, 民 U+6C11, 的 U+7684.
    std::vector<std::uint32_t> order;
    for (std::size_t at = 0; at < emit.size(); at += 20) {
        std::uint32_t cp = 0;
        std::memcpy(&cp, emit.data() + at, 4);
        order.push_back(cp);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x4E2D, 0x4EBA, 0x56FD, 0x6C11, 0x7684}));

    TempFolder dir;
    std::ofstream(dir / "jieba_hmm_start.bin", std::ios::binary) << start;
    std::ofstream(dir / "jieba_hmm_trans.bin", std::ios::binary) << trans;
    std::ofstream(dir / "jieba_hmm_emit.bin", std::ios::binary) << emit;
    const Tables read = Tables::load(dir.path());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(read.start()[i], static_cast<double>(static_cast<float>(original.start()[i])));
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(read.trans()[i][j], static_cast<double>(static_cast<float>(original.trans()[i][j])));
    }
    EXPECT_EQ(read.emit().at("国")[2], static_cast<double>(-1.0f));
    const MandarinJiebaHmm before(original), after(read);
    for (const char* text : {"中国的人民", "人民的中国", "的的中", "民国人"})
        EXPECT_EQ(after.segment(text), before.segment(text)) << text;

    std::filesystem::remove(dir / "jieba_hmm_trans.bin");
    EXPECT_THROW(Tables::load(dir.path()), platform::Error);
}

TEST(MandarinJiebaHmmTest, WrongSizesAndBadRecordsAreRefusedWithTheirTexts) {
    const std::string start(16, '\0'), trans(64, '\0');
    auto e = parseError(std::string(15, '\0'), trans, "");
    EXPECT_EQ(e.errorCase(), Tables::LoadErrorCase::wrongSize);
    EXPECT_EQ(std::string(e.what()), "Jieba HMM table start has size 15 bytes, expected 16");
    e = parseError(start, std::string(63, '\0'), "");
    EXPECT_EQ(std::string(e.what()), "Jieba HMM table trans has size 63 bytes, expected 64");
    e = parseError(start, trans, std::string(21, '\0'));
    EXPECT_EQ(e.errorCase(), Tables::LoadErrorCase::truncated);
    EXPECT_EQ(std::string(e.what()), "Jieba HMM table emit (size not a multiple of 20) is truncated");
    e = parseError(start, trans, record(0x4E00, {0, 0, 0, 0}) + record(0xD800, {0, 0, 0, 0}));
    EXPECT_EQ(std::string(e.what()), "Jieba HMM table emit codepoint U+D800 is truncated");
    e = parseError(start, trans, record(0x110000, {0, 0, 0, 0}));
    EXPECT_EQ(std::string(e.what()), "Jieba HMM table emit codepoint U+110000 is truncated");
    // The whole surrogate range is refused, its last code point too; its neighbours are scalars.
    e = parseError(start, trans, record(0xDFFF, {0, 0, 0, 0}));
    EXPECT_EQ(std::string(e.what()), "Jieba HMM table emit codepoint U+DFFF is truncated");
    EXPECT_EQ(Tables::parse(start, trans, record(0xD7FF, {1, 2, 3, 4})).emit().at("\uD7FF"),
              (Tables::Vector{1, 2, 3, 4}));

    const auto ok = Tables::parse(start, trans, record(0x10FFFF, {1, 2, 3, 4}) + record(0xE000, {0, 0, 0, 0}) +
                                                    record(0x10FFFF, {5, 6, 7, 8}));
    EXPECT_EQ(ok.emit().size(), 2u);
    EXPECT_EQ(ok.emit().at("\U0010FFFF"), (Tables::Vector{5, 6, 7, 8})) << "the later record wins";
    EXPECT_TRUE(Tables::parse(start, trans, "").emit().empty());
    EXPECT_THROW(Tables({0, 0, 0}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {}),
                 std::invalid_argument);
    EXPECT_EQ(jieba_hmm_state::fromRaw(0), JiebaHmmState::begin);
    EXPECT_EQ(jieba_hmm_state::fromRaw(2), JiebaHmmState::end);
    EXPECT_EQ(jieba_hmm_state::fromRaw(3), JiebaHmmState::single);
    EXPECT_FALSE(jieba_hmm_state::fromRaw(4).has_value());
    EXPECT_FALSE(jieba_hmm_state::fromRaw(-1).has_value());
}
