#include <gtest/gtest.h>

#include <fstream>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinPinyinDict.hpp"

using namespace ostrel;
using platform::ml::testing::TempFolder;

namespace {

std::string detailOf(const std::string& bytes, bool singles) {
    try {
        if (singles)
            MandarinPinyinDict::parseSingles(bytes);
        else
            MandarinPinyinDict::parsePhrases(bytes);
    } catch (const MandarinPinyinDict::LoadError& e) {
        EXPECT_EQ(std::string(e.what()), "Mandarin G2P dict " + e.detail() + " is truncated");
        return e.detail();
    }
    return "(no error)";
}

std::string le32(std::uint32_t v) {
    std::string out;
    for (int s = 0; s < 32; s += 8) out += static_cast<char>((v >> s) & 0xFF);
    return out;
}

std::string le16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string reading(const std::string& r) { return static_cast<char>(r.size()) + r; }

}  // namespace

TEST(MandarinPinyinDictTest, WrittenFilesReadBackWithTheirReadings) {
    const MandarinPinyinDict::Singles singles = {{0x4E2D, {"zhōng", "zhòng"}}, {0x597D, {"hǎo", "hào"}}, {0x7684, {}}};
    const MandarinPinyinDict::Phrases phrases = {{"中国", {"zhōng", "guó"}}, {"你好啊呀", {"nǐ", "hǎo", "a", "ya"}}};
    TempFolder dir;
    std::ofstream(dir / "pinyin_single.bin", std::ios::binary) << MandarinPinyinDict::encodeSingles(singles);
    std::ofstream(dir / "pinyin_phrases.bin", std::ios::binary) << MandarinPinyinDict::encodePhrases(phrases);
    const auto dict = MandarinPinyinDict::load(dir / "pinyin_single.bin", dir / "pinyin_phrases.bin");
    EXPECT_EQ(dict.singles(), singles);
    EXPECT_EQ(dict.phrases(), phrases);
    EXPECT_EQ(dict.maxPhraseCharCount(), 4);
    EXPECT_EQ(MandarinPinyinDict({}, {}).maxPhraseCharCount(), 1);
    EXPECT_THROW(MandarinPinyinDict::load(dir / "missing.bin", dir / "pinyin_phrases.bin"), platform::Error);
}

TEST(MandarinPinyinDictTest, LaterRecordsReplaceEarlierOnesAndEmptyKeysAreKept) {
    const std::string singles = le32(0x4E00) + "\x01" + reading("yī") + le32(0x4E00) + "\x02" + reading("yí") + reading("yì");
    EXPECT_EQ(MandarinPinyinDict::parseSingles(singles).at(0x4E00), (MandarinPinyinDict::Readings{"yí", "yì"}));
    const std::string phrases = le16(0) + "\x01" + reading("a") + le16(6) + "中国" + "\x01" + reading("x") + le16(6) +
                                "中国" + "\x02" + reading("zhōng") + reading("guó");
    const auto parsed = MandarinPinyinDict::parsePhrases(phrases);
    EXPECT_EQ(parsed.at(""), (MandarinPinyinDict::Readings{"a"}));
    EXPECT_EQ(parsed.at("中国"), (MandarinPinyinDict::Readings{"zhōng", "guó"}));
    EXPECT_TRUE(MandarinPinyinDict::parseSingles("").empty());
    EXPECT_TRUE(MandarinPinyinDict::parsePhrases("").empty());
}

TEST(MandarinPinyinDictTest, StructuralFaultsNameWhereTheFileIsTruncated) {
    struct Case {
        std::string bytes;
        bool singles;
        const char* detail;
    };
    const std::string one = le32(0x4E00) + "\x01" + reading("yī");
    const std::vector<Case> cases = {
        {std::string("\x00\x4E\x00\x00", 4), true, "singles"},
        {one + le32(0x4E01) + "\x02" + reading("dīng"), true, "singles pinyin"},
        {le32(0x4E00) + "\x01" + "\x09" + "abc", true, "singles pinyin payload"},
        {le32(0x4E00) + "\x01" + "\x02" + "\xC3\x28", true, "singles pinyin utf8"},
        {std::string("\x01\x00", 2), false, "phrases"},
        {le16(6) + "中国", false, "phrases payload"},
        {le16(2) + "\xC3\x28" + std::string(1, '\0'), false, "phrases utf8"},
        {le16(6) + "中国" + "\x02" + reading("zhōng"), false, "phrases pinyin"},
        {le16(6) + "中国" + "\x01" + "\x20" + "zh", false, "phrases pinyin payload"},
        {le16(6) + "中国" + "\x01" + "\x01" + "\xFF", false, "phrases pinyin utf8"},
    };
    for (const auto& c : cases) EXPECT_EQ(detailOf(c.bytes, c.singles), c.detail) << c.detail;
}
