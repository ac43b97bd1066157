#include <gtest/gtest.h>

#include <fstream>

#include "TTS/KokoroAne/Mandarin/support/MandarinFixtures.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinG2pwModel.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"

using namespace ostrel;
using platform::ml::testing::TempFolder;
namespace mandarin = ostrel::testing::mandarin;

namespace {

std::string catalogDetail(const std::string& text) {
    try {
        MandarinPolyphoneCatalog catalog(text);
    } catch (const MandarinPolyphoneCatalog::LoadError& e) {
        EXPECT_EQ(std::string(e.what()), "POLYPHONIC_CHARS.txt parse error: " + e.detail());
        return e.detail();
    }
    return "(no error)";
}

// 行 xíng / háng, 长 cháng / zhǎng; labels sorted: ㄏㄤˊ 0, ㄒㄧㄥˊ 1, ㄓㄤˇ 2, ㄔㄤˊ 3.
const char* kCatalog = "# polyphones\r\n行\tㄒㄧㄥˊ\r\n行 ㄏㄤˊ\n\n长\tㄔㄤˊ\n长\tㄓㄤˇ\n行\tㄒㄧㄥˊ\n";

MandarinBertTokenizer tokenizer() {
    return MandarinBertTokenizer({{"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}, {"银", 4}, {"行", 5}});
}

std::shared_ptr<platform::ml::Model> model(const TempFolder& dir, const std::vector<float>& logits,
                                           const std::string& output = "logits") {
    mandarin::writeG2pwBundle(dir / "g2pw.mlmodelc", logits, output);
    return platform::ml::Model::load(dir / "g2pw.mlmodelc");
}

}  // namespace

TEST(MandarinPolyphoneCatalogTest, ReadsCharactersSortedLabelsAndCandidatesInFileOrder) {
    const MandarinPolyphoneCatalog catalog(kCatalog);
    EXPECT_EQ(catalog.chars(), (std::vector<std::string>{"行", "长"}));
    EXPECT_EQ(catalog.labels(), (std::vector<std::string>{"ㄏㄤˊ", "ㄒㄧㄥˊ", "ㄓㄤˇ", "ㄔㄤˊ"}));
    EXPECT_EQ(*catalog.candidates("行"), (std::vector<int>{1, 0}));
    EXPECT_EQ(*catalog.candidates("长"), (std::vector<int>{3, 2}));
    EXPECT_EQ(catalog.candidates("好"), nullptr);
    EXPECT_EQ(catalog.charIndex().at("长"), 1);
    EXPECT_EQ(catalog.bopomofo(2), "ㄓㄤˇ");
    EXPECT_EQ(catalog.bopomofoDigitForm(2), "ㄓㄤ3");
    EXPECT_FALSE(catalog.bopomofo(-1));
    EXPECT_FALSE(catalog.bopomofo(4));
    EXPECT_TRUE(MandarinPolyphoneCatalog("# nothing\n\n").labels().empty());
    EXPECT_EQ(MandarinPolyphoneCatalog("行\tㄒㄧㄥ ˊ x\n").labels().front(), "ㄒㄧㄥ ˊ x") << "column 2 is taken whole";
}

TEST(MandarinPolyphoneCatalogTest, MalformedLinesAreRefusedWithTheirDetails) {
    EXPECT_EQ(catalogDetail("行\n"), "expected '<hanzi><sep><bopomofo>', got '行'");
    EXPECT_EQ(catalogDetail("银行 ㄏㄤˊ\n"), "expected single hanzi in column 1, got '银行'");
    EXPECT_EQ(catalogDetail("行\t \t\n"), "expected '<hanzi><sep><bopomofo>', got '行'") << "trimmed first";
    EXPECT_EQ(catalogDetail("行\t\tx\n行\u3000\n"), "expected '<hanzi><sep><bopomofo>', got '行'");
}

TEST(MandarinPolyphoneCatalogTest, ToneDigitFormLooksAtTheLastCharacterOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"ㄒㄧㄥˊ", "ㄒㄧㄥ2"}, {"ㄇㄚ˙", "ㄇㄚ5"}, {"ㄋㄧˇ", "ㄋㄧ3"}, {"ㄅㄨˋ", "ㄅㄨ4"}, {"ㄇㄚ", "ㄇㄚ1"}, {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(MandarinPolyphoneCatalog::toneDigitForm(in), out) << in;
}

TEST(MandarinBertTokenizerTest, LoadsLineNumbersAsIdsAndEncodesPaddedInput) {
    TempFolder dir;
    std::ofstream(dir / "vocab.txt", std::ios::binary) << "[CLS]\r\n[SEP]\n[PAD]\n\n[UNK]\n行\n银\n行\n";
    const auto t = MandarinBertTokenizer::load(dir / "vocab.txt");
    EXPECT_EQ(t.clsId(), 0);
    EXPECT_EQ(t.padId(), 2);
    EXPECT_EQ(t.vocab().at(""), 3) << "an empty line inside the file is a token";
    EXPECT_EQ(t.vocab().at("行"), 7) << "the later line wins";
    const auto e = t.encode({"银", "好", "行"}, 512);
    ASSERT_EQ(e.inputIds.size(), 512u);
    EXPECT_EQ(std::vector<std::int32_t>(e.inputIds.begin(), e.inputIds.begin() + 6),
              (std::vector<std::int32_t>{0, 6, t.unkId(), 7, 1, 2}));
    EXPECT_EQ(std::count(e.attentionMask.begin(), e.attentionMask.end(), 1), 5);
    EXPECT_EQ(std::count(e.tokenTypeIds.begin(), e.tokenTypeIds.end(), 0), 512);
    EXPECT_EQ(e.tokenPositionForChar, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(t.encode({"银", "行", "银"}, 3).tokenPositionForChar, (std::vector<int>{1}));
    EXPECT_THROW(t.encode({}, 1), std::invalid_argument);

    std::ofstream(dir / "empty.txt", std::ios::binary) << "";
    try {
        MandarinBertTokenizer::load(dir / "empty.txt");
        ADD_FAILURE();
    } catch (const MandarinBertTokenizer::LoadError& error) {
        EXPECT_EQ(std::string(error.what()), "BERT vocab is missing required special token '[CLS]'");
    }
}

TEST(MandarinG2pwModelTest, PicksTheBestOfTheCharactersOwnReadings) {
    TempFolder dir;
    // ㄏㄤˊ scores highest among 行's readings; ㄓㄤˇ (a 长 reading) is higher still but not 行's.
    const MandarinG2pwModel g2pw(model(dir, {0.9f, 0.1f, 5.0f, 0.0f}), tokenizer(), MandarinPolyphoneCatalog(kCatalog),
                                 512);
    const auto chars = mandarin_text::characters("银行长");
    const auto picks = g2pw.disambiguate(chars, {1, 2, 0, -1, 9});
    EXPECT_EQ(picks, (std::map<int, std::string>{{1, "ㄏㄤˊ"}, {2, "ㄓㄤˇ"}}));
    EXPECT_TRUE(g2pw.disambiguate(chars, {}).empty());
}

TEST(MandarinG2pwModelTest, TiesKeepTheFirstCandidateAndLabelsBeyondTheLogitsAreNeverScored) {
    TempFolder dir;
    const MandarinG2pwModel equal(model(dir, {1, 1, 1, 1}), tokenizer(), MandarinPolyphoneCatalog(kCatalog), 512);
    EXPECT_EQ(equal.disambiguate(mandarin_text::characters("行"), {0}).at(0), "ㄒㄧㄥˊ");
    TempFolder short_;
    // Two logits only: 长's candidates are 3 and 2, neither scored, so the first one (3) stands.
    const MandarinG2pwModel few(model(short_, {0, 0}), tokenizer(), MandarinPolyphoneCatalog(kCatalog), 512);
    EXPECT_EQ(few.disambiguate(mandarin_text::characters("长"), {0}).at(0), "ㄔㄤˊ");
}

TEST(MandarinG2pwModelTest, TargetsCutOffByTheLengthLimitGetNoResult) {
    TempFolder dir;
    const MandarinG2pwModel g2pw(model(dir, {0, 1, 0, 0}), tokenizer(), MandarinPolyphoneCatalog(kCatalog), 512);
    std::vector<std::string> chars(600, "银");
    chars[5] = "行";
    chars[550] = "行";
    const auto picks = g2pw.disambiguate(chars, {5, 550});
    EXPECT_EQ(picks, (std::map<int, std::string>{{5, "ㄒㄧㄥˊ"}}));
}

TEST(MandarinG2pwModelTest, TheTargetsTokenPositionReachesTheModel) {
    TempFolder dir;
    // Class 0 (ㄏㄤˊ) gains one point per token position; ㄒㄧㄥˊ stays at 2.5.
    mandarin::writeG2pwBundle(dir / "g2pw.mlmodelc", {0, 2.5f, 0, 0}, "logits", {1, 0, 0, 0});
    const MandarinG2pwModel g2pw(platform::ml::Model::load(dir / "g2pw.mlmodelc"), tokenizer(),
                                 MandarinPolyphoneCatalog(kCatalog), 512);
    EXPECT_EQ(g2pw.disambiguate(mandarin_text::characters("行银行"), {0, 2}),
              (std::map<int, std::string>{{0, "ㄒㄧㄥˊ"}, {2, "ㄏㄤˊ"}}));
}

TEST(MandarinG2pwModelTest, AMissingLogitsOutputFailsTheWholeCall) {
    TempFolder dir;
    const MandarinG2pwModel g2pw(model(dir, {0, 1, 0, 0}, "scores"), tokenizer(), MandarinPolyphoneCatalog(kCatalog),
                                 512);
    try {
        g2pw.disambiguate(mandarin_text::characters("行"), {0});
        ADD_FAILURE();
    } catch (const MandarinG2pwModel::InferenceError& e) {
        EXPECT_EQ(e.errorCase(), MandarinG2pwModel::InferenceErrorCase::missingOutput);
        EXPECT_EQ(std::string(e.what()), "g2pW model output 'logits' is missing");
    }
}
