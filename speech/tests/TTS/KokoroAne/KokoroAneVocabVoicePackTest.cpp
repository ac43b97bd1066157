#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/Assets/KokoroAneVocab.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneVoicePack.hpp"

using namespace ostrel;
namespace kokoro = ostrel::testing::kokoro;
using platform::ml::testing::TempFolder;

namespace {

template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(KokoroAneVocabTest, LoadKeepsOneCharacterIntegerEntriesAndRefusesWhatIsNoVocabulary) {
    TempFolder dir;
    std::ofstream(dir / "vocab.json") << kokoro::vocabJson();
    const auto vocab = KokoroAneVocab::load(dir / "vocab.json");
    EXPECT_EQ(vocab.map.size(), kokoro::vocabulary().size()) << "two-character, empty, text, fractional and "
                                                                 "out-of-range entries are skipped";
    EXPECT_EQ(vocab.map.at("ə"), kokoro::idOf("ə"));

    EXPECT_EQ(errorOf([&] { KokoroAneVocab::load(dir / "missing.json"); }),
              "KokoroAne vocab.json not found at " + (dir / "missing.json").string() + ".");
    std::ofstream(dir / "list.json") << "[1, 2]";
    EXPECT_EQ(errorOf([&] { KokoroAneVocab::load(dir / "list.json"); }),
              "KokoroAne vocab.json at " + (dir / "list.json").string() +
                  " is malformed: expected top-level JSON object");
    std::ofstream(dir / "broken.json") << "{\"a\": ";
    EXPECT_THROW(KokoroAneVocab::load(dir / "broken.json"), nlohmann::json::parse_error);
}

TEST(KokoroAneVocabTest, IdsAreKeptAcrossTheWholeSigned32BitRange) {
    TempFolder dir;
    std::ofstream(dir / "vocab.json") << R"({"a": 2147483647, "b": 2147483648, "c": -1, "d": -2147483648,
                                             "e": -2147483649, "f": 0, "g": -9223372036854775808})";
    const auto vocab = KokoroAneVocab::load(dir / "vocab.json");
    EXPECT_EQ(vocab.map, (std::map<std::string, std::int32_t>{
                             {"a", 2147483647}, {"c", -1}, {"d", -2147483647 - 1}, {"f", 0}}));
    EXPECT_EQ(vocab.encode("dcab"), (std::vector<std::int32_t>{0, -2147483647 - 1, -1, 2147483647, 0}));
}

TEST(KokoroAneVocabTest, EncodeFramesKnownCharactersWithBoundaryIdsUpTo510Characters) {
    const KokoroAneVocab vocab{{{"h", 5}, {"ə", 7}, {"é", 9}}};
    EXPECT_EQ(vocab.encode(""), (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(vocab.encode("zzz"), (std::vector<std::int32_t>{0, 0})) << "unknown characters are skipped";
    EXPECT_EQ(vocab.encode("həx"), (std::vector<std::int32_t>{0, 5, 7, 0}));
    EXPECT_EQ(vocab.encode("e\u0301"), (std::vector<std::int32_t>{0, 0})) << "a base letter fused with a mark the "
                                                                          "table lacks is one unknown character";
    EXPECT_EQ(vocab.encode(repeat("h", 510)).size(), 512u);
    try {
        vocab.encode(repeat("z", 510) + "ə");
        FAIL() << "511 characters must fail even when most have no id";
    } catch (const KokoroAneError& e) {
        EXPECT_EQ(e.errorCase(), KokoroAneErrorCase::phonemeSequenceTooLong);
        EXPECT_EQ(e.count(), 511);
    }
    EXPECT_EQ(vocab.encode(repeat("ə", 510)).size(), 512u) << "the limit counts characters, not bytes";
}

TEST(KokoroAneVoicePackTest, BinaryRoundTripAndSizeChecks) {
    TempFolder dir;
    std::ofstream(dir / "v.bin", std::ios::binary) << kokoro::voicePackBinary();
    const auto pack = KokoroAneVoicePack::load(dir / "v.bin");
    EXPECT_EQ(pack.storage(), kokoro::voiceStorage());
    EXPECT_EQ(pack.binaryData(), kokoro::voicePackBinary());

    std::ofstream(dir / "long.bin", std::ios::binary) << kokoro::voicePackBinary() << std::string(4, '\0');
    EXPECT_EQ(errorOf([&] { KokoroAneVoicePack::load(dir / "long.bin"); }),
              "KokoroAne voice pack is invalid: expected 130560 fp32 elements, got 130561");
    std::ofstream(dir / "odd.bin", std::ios::binary) << kokoro::voicePackBinary() << std::string(2, '\0');
    EXPECT_EQ(errorOf([&] { KokoroAneVoicePack::load(dir / "odd.bin"); }),
              "KokoroAne voice pack is invalid: file size 522242 is not a multiple of sizeof(Float)=4");
    EXPECT_EQ(errorOf([&] { KokoroAneVoicePack::load(dir / "none.bin"); }),
              "KokoroAne voice pack not found at " + (dir / "none.bin").string() + ".");
}

TEST(KokoroAneVoicePackTest, JsonRowsInKeyOrderAndTheFirstBadRowNamed) {
    const auto pack = KokoroAneVoicePack::loadFromJSON(kokoro::voicePackJson());
    EXPECT_EQ(pack.storage(), kokoro::voiceStorage());
    EXPECT_EQ(errorOf([] { KokoroAneVoicePack::loadFromJSON(kokoro::voicePackJson(509)); }),
              "KokoroAne voice pack is invalid: JSON voice pack row 510 missing or not 256 numbers");
    auto json = nlohmann::json::parse(kokoro::voicePackJson());
    json["17"].erase(json["17"].begin());
    json["30"] = "text";
    EXPECT_EQ(errorOf([&] { KokoroAneVoicePack::loadFromJSON(json.dump()); }),
              "KokoroAne voice pack is invalid: JSON voice pack row 17 missing or not 256 numbers");
    EXPECT_EQ(errorOf([] { KokoroAneVoicePack::loadFromJSON("[1]"); }),
              "KokoroAne voice pack is invalid: JSON voice pack is not an object");
    EXPECT_THROW(KokoroAneVoicePack::loadFromJSON("{"), nlohmann::json::parse_error);
}

TEST(KokoroAneVoicePackTest, SliceTakesTheClampedRowSplitIntoTwoStyles) {
    const KokoroAneVoicePack pack(kokoro::voiceStorage());
    struct Row {
        long long length;
        int row;
    };
    for (const Row& r : {Row{0, 0}, Row{1, 0}, Row{2, 1}, Row{510, 509}, Row{600, 509}, Row{-3, 0}}) {
        const auto s = pack.slice(r.length);
        ASSERT_EQ(s.styleS.size(), 128u);
        ASSERT_EQ(s.styleTimbre.size(), 128u);
        EXPECT_FLOAT_EQ(s.styleTimbre[0], static_cast<float>(r.row)) << r.length;
        EXPECT_FLOAT_EQ(s.styleS[0], static_cast<float>(r.row) + 0.128f) << r.length;
        EXPECT_FLOAT_EQ(s.styleS[127], static_cast<float>(r.row) + 0.255f) << r.length;
    }
    EXPECT_THROW(KokoroAneVoicePack(std::vector<float>(10)), KokoroAneError);
}
