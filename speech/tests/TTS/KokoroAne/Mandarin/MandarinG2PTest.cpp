#include <gtest/gtest.h>

#include "TTS/KokoroAne/Mandarin/support/MandarinFixtures.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinG2P.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"

using namespace ostrel;
using platform::ml::testing::TempFolder;
namespace mandarin = ostrel::testing::mandarin;

namespace {

MandarinPinyinDict fourEntries() {
    return MandarinPinyinDict({}, {{U'你', {"nǐ"}}, {U'好', {"hǎo"}}, {U'世', {"shì"}}, {U'界', {"jiè"}}});
}

// Singles and phrases for the longer cases: 好 and 长 are polyphonic.
MandarinPinyinDict dictionary() {
    return MandarinPinyinDict({{"中国", {"zhōng", "guó"}}, {"中国人", {"zhōng", "guó", "rén"}}, {"一点儿", {"yì", "diǎn", "er"}}},
                              {{U'你', {"nǐ"}},
                               {U'好', {"hǎo", "hào"}},
                               {U'我', {"wǒ"}},
                               {U'很', {"hěn"}},
                               {U'不', {"bù"}},
                               {U'是', {"shì"}},
                               {U'一', {"yī"}},
                               {U'个', {"gè"}},
                               {U'人', {"rén"}},
                               {U'嗯', {"ng"}},
                               {U'中', {"zhōng", "zhòng"}},
                               {U'国', {"guó"}}});
}

std::string errorOf(const MandarinG2P& g2p, const std::string& text) {
    try {
        g2p.phonemize(text);
    } catch (const KokoroAneError& e) {
        EXPECT_EQ(e.errorCase(), KokoroAneErrorCase::inputProcessingFailed);
        return e.what();
    }
    return "(no error)";
}

// 好: ㄏㄠˇ is class 0, ㄏㄠˋ class 1.
const char* kCatalog = "好\tㄏㄠˇ\n好\tㄏㄠˋ\n";

std::shared_ptr<const MandarinG2pwModel> polyphoneModel(const TempFolder& dir, const std::vector<float>& logits,
                                                        const std::string& output = "logits") {
    mandarin::writeG2pwBundle(dir / "g2pw.mlmodelc", logits, output);
    return std::make_shared<const MandarinG2pwModel>(
        platform::ml::Model::load(dir / "g2pw.mlmodelc"),
        MandarinBertTokenizer({{"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}, {"好", 4}}),
        MandarinPolyphoneCatalog(kCatalog), 512);
}

}  // namespace

TEST(MandarinG2PTest, HelloWorldWithAFourEntryDictionary) {
    const MandarinG2P g2p(fourEntries(), nullptr, nullptr);
    EXPECT_EQ(g2p.phonemize("你好，世界"), "ㄋㄧ2ㄏㄠ3,ㄕ十4ㄐㄝ4");
    EXPECT_EQ(g2p.phonemize("你好"), "ㄋㄧ2ㄏㄠ3") << "sandhi runs over the pending syllables";
    EXPECT_EQ(g2p.phonemize("你，好"), "ㄋㄧ3,ㄏㄠ3") << "the comma ends the sandhi run";
}

TEST(MandarinG2PTest, TextOrderIsKeptThroughLiteralsPunctuationAndWhitespace) {
    const MandarinG2P g2p(dictionary(), nullptr, nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"  你好\n\n  我  ", "ㄋㄧ2ㄏㄠ3 我3"},
        {"我很好。", "我2ㄏㄣ2ㄏㄠ3."},
        {"你好ABC我", "ㄋㄧ2ㄏㄠ3ABC我3"},
        {"你é我", "ㄋㄧ3é我3"},
        {"中国人很好", "ㄓ中1ㄍ我2ㄖㄣ2ㄏㄣ2ㄏㄠ3"},
        {"不是", "ㄅㄨ2ㄕ十4"},
        {"一个人", "ㄧ2ㄍㄜ4ㄖㄣ2"},
        {"一点儿", "ㄧ4ㄉ言ㄦ3"},
        {"「你好」", "\u201Cㄋㄧ2ㄏㄠ3\u201D"},
        {"我有2个", "我3有二ㄍㄜ4"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(g2p.phonemize(in), out) << in;
}

TEST(MandarinG2PTest, EmptyAndUnreadableInputFails) {
    const MandarinG2P g2p(dictionary(), nullptr, nullptr);
    EXPECT_EQ(errorOf(g2p, " \n\t\u3000 "), "KokoroAne input processing failed: (empty input)");
    EXPECT_EQ(errorOf(g2p, ""), "KokoroAne input processing failed: (empty input)");
    EXPECT_EQ(errorOf(g2p, "嗯"), "KokoroAne input processing failed: Mandarin G2P produced no phonemes for input '嗯'");
    EXPECT_TRUE(MandarinG2P::looksLikeHanzi("\u3007"));
    EXPECT_FALSE(MandarinG2P::looksLikeHanzi("abc"));
    EXPECT_FALSE(MandarinG2P::looksLikeHanzi(""));
}

TEST(MandarinG2PTest, TheUserLexiconWinsAndKeepsTextOrder) {
    auto lexicon = MandarinCustomLexicon::parse("好人 hao3 ren2\n中国 @ㄓ中4 guo2\n");
    const MandarinG2P g2p(dictionary(), lexicon);
    // 我 has no phrase; the entry 好人 follows it and its syllables join 我's run for sandhi.
    EXPECT_EQ(g2p.phonemize("我好人"), "我2ㄏㄠ3ㄖㄣ2");
    // The entry beats the dictionary phrase 中国人; its bopomofo is written as it stands.
    EXPECT_EQ(g2p.phonemize("中国人"), "ㄓ中4ㄍ我2ㄖㄣ2");
    EXPECT_EQ(g2p.customLexicon(), lexicon);
}

TEST(MandarinG2PTest, RunsLeftOverByThePhraseDictionaryGoThroughTheSegmenter) {
    // Tables that cut 好中国 into [好][中国]; the phrase dictionary catches every phrase at its
    // start before the segmenter sees a run, so its words come out character by character and
    // the readings match the pipeline without a segmenter.
    const MandarinJiebaHmmTables tables(
        {0, -1e9, -1e9, 0}, {{-1e9, -1e9, 0, -1e9}, {-1e9, -1e9, 0, -1e9}, {0, -1e9, -1e9, 0}, {0, -1e9, -1e9, 0}},
        {{"好", {-5, -5, -5, 0}}, {"中", {0, -5, -5, -5}}, {"国", {-5, -5, 0, -5}}});
    auto hmm = std::make_shared<const MandarinJiebaHmm>(tables);
    EXPECT_EQ(hmm->segment("好中国"), (std::vector<std::string>{"好", "中国"}));
    const MandarinG2P withHmm(dictionary(), hmm, nullptr);
    const MandarinG2P without(dictionary(), nullptr, nullptr);
    for (const char* text : {"好中国", "你好我很好", "中国好中"}) {
        EXPECT_EQ(withHmm.phonemize(text), without.phonemize(text)) << text;
        EXPECT_EQ(withHmm.segment(mandarin_text::characters(text)).targets.size(),
                  without.segment(mandarin_text::characters(text)).targets.size());
    }
    EXPECT_EQ(withHmm.phonemize("好中国"), "ㄏㄠ3ㄓ中1ㄍ我2");
}

TEST(MandarinG2PTest, PolyphoneTargetsAreSinglePolyphonicCharactersAtTheirTextPositions) {
    const MandarinG2P g2p(dictionary(), nullptr, nullptr);
    const auto result = g2p.segment(mandarin_text::characters("你好,中国好"));
    ASSERT_EQ(result.targets.size(), 2u);
    EXPECT_EQ(result.targets[0].charPos, 1);
    EXPECT_EQ(result.targets[0].segmentIdx, 1);
    EXPECT_EQ(result.targets[1].charPos, 5) << "中 inside the phrase 中国 is no target";
    EXPECT_EQ(result.targets[1].segmentIdx, 4);
}

TEST(MandarinG2PTest, APolyphoneOverrideIsWrittenAsItStandsAndEndsTheSandhiRun) {
    const MandarinG2P dictOnly(dictionary(), nullptr, nullptr);
    EXPECT_EQ(dictOnly.phonemize("你好我"), "ㄋㄧ2ㄏㄠ2我3");
    TempFolder dir;
    const MandarinG2P withModel(dictionary(), nullptr, polyphoneModel(dir, {5.0f, 0.0f}));
    // The model keeps 好 in the third tone, but as an override it interrupts the run: 你 and 我
    // lose their sandhi partners.
    EXPECT_EQ(withModel.phonemize("你好我"), "ㄋㄧ3ㄏㄠ3我3");
    TempFolder other;
    const MandarinG2P fourth(dictionary(), nullptr, polyphoneModel(other, {0.0f, 5.0f}));
    EXPECT_EQ(fourth.phonemize("你好我"), "ㄋㄧ3ㄏㄠ4我3");
}

TEST(MandarinG2PTest, AFailingPolyphoneModelLogsAndKeepsTheDictionaryReadings) {
    TempFolder dir;
    const MandarinG2P g2p(dictionary(), nullptr, polyphoneModel(dir, {5.0f, 0.0f}, "scores"));
    ::testing::internal::CaptureStderr();
    const std::string phonemes = g2p.phonemize("你好我");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(phonemes, "ㄋㄧ2ㄏㄠ2我3");
    EXPECT_NE(log.find("g2pW disambiguation failed (g2pW model output 'logits' is missing) \u2014 falling back to dict pick"),
              std::string::npos)
        << log;
}

TEST(MandarinG2PTest, CanonicallyEquivalentSpellingsFindTheSameEntries) {
    // U+F900 is a compatibility ideograph whose canonical form is U+8C48 (豈).
    const MandarinPinyinDict dict({{"\uF900国", {"qǐ", "guó"}}}, {{U'国', {"guó"}}});
    const MandarinG2P g2p(dict, MandarinCustomLexicon::fromTokenStrings({{"\uF900\uF900", {"kai3", "kai3"}}}));
    EXPECT_EQ(g2p.phonemize("\u8C48国"), "ㄑㄧ3ㄍ我2") << "phrase key written in the other form";
    EXPECT_EQ(g2p.phonemize("\u8C48\u8C48"), "ㄎㄞ2ㄎㄞ3") << "lexicon word written in the other form";
    EXPECT_EQ(MandarinPinyinNormalizer::parseDigitForm("lu\u03084"), (MandarinPinyinNormalizer::Syllable{"lv", 4, false}));
    const MandarinPolyphoneCatalog catalog("\uF900\tㄑㄧˇ\n");
    EXPECT_NE(catalog.candidates("\u8C48"), nullptr);
    const MandarinJiebaHmmTables tables({0, 0, 0, 0}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
                                        {{"\uF900", {1, 2, 3, 4}}});
    EXPECT_EQ(tables.emit().count("\u8C48"), 1u);
}
