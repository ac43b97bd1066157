#include <gtest/gtest.h>

#include <fstream>

#include "TTS/KokoroAne/Mandarin/support/MandarinFixtures.hpp"
#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinG2P.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/KokoroAneManager.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneModelStore.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

class MandarinKokoroStoreTest : public HubFixture {
protected:
    fs::path models() const { return home.path() / "models"; }
    fs::path repo() const { return models() / "kokoro-82m-coreml" / "ANE-zh"; }
    std::shared_ptr<KokoroAneModelStore> store() const {
        return std::make_shared<KokoroAneModelStore>(models(), KokoroAneComputeUnits::cpuOnly(),
                                                     KokoroAneVariant::mandarin);
    }
    KokoroAneManager manager() const {
        KokoroAneManager::Options options;
        options.modelStore = store();
        options.operatingSystemVersion = [] { return OperatingSystemVersion{6, 1, 0}; };
        return KokoroAneManager(KokoroAneVariant::mandarin, options);
    }
};

}  // namespace

TEST_F(MandarinKokoroStoreTest, ThePipelineIsBuiltOnceFromTheMandarinAssets) {
    mandarin::writeMandarinRepo(repo(), kokoro::uniformDurations(2.0f));
    const auto s = store();
    s->loadIfNeeded();
    const auto pipeline = s->mandarinG2PPipeline();
    EXPECT_TRUE(pipeline->hasSegmenter());
    EXPECT_TRUE(pipeline->hasPolyphoneModel());
    EXPECT_EQ(s->mandarinG2PPipeline(), pipeline);
    EXPECT_TRUE(loggedContains("KokoroAneModelStore", "Loaded jieba HMM tables (emit chars=2)"));
    EXPECT_TRUE(loggedContains("KokoroAneModelStore", "Loaded Mandarin G2P (phrases=1, singles=4, jieba=true, g2pw=on)"));
    // The polyphone model keeps 好 in the third tone, as an override that ends 你's sandhi run.
    EXPECT_EQ(pipeline->phonemize("你好，世界"), "ㄋㄧ3ㄏㄠ3,ㄕ十4ㄐㄝ4");
    EXPECT_TRUE(hub.requests().empty());
    s->cleanup();
    EXPECT_EQ(s->repoDirectory(), std::nullopt);
}

TEST_F(MandarinKokoroStoreTest, BrokenSegmenterTablesAndAMissingPolyphoneBundleLeaveADictionaryPipeline) {
    mandarin::writeMandarinRepo(repo(), kokoro::uniformDurations(2.0f));
    std::ofstream(repo() / "g2p" / "jieba_hmm_start.bin", std::ios::binary) << "short";
    fs::remove_all(repo() / "g2pw" / "g2pw.mlmodelc" / "model.onnx");
    const auto s = store();
    s->loadIfNeeded();
    const auto pipeline = s->mandarinG2PPipeline();
    EXPECT_FALSE(pipeline->hasSegmenter());
    EXPECT_FALSE(pipeline->hasPolyphoneModel());
    EXPECT_TRUE(loggedContains("KokoroAneModelStore", "Jieba HMM tables failed to parse (Jieba HMM table start has size "
                                                      "5 bytes, expected 16); HMM segmentation disabled."));
    EXPECT_TRUE(loggedContains("KokoroAneModelStore", "g2pW load failed ("));
    EXPECT_TRUE(loggedContains("KokoroAneModelStore", "jieba=false, g2pw=off)"));
    EXPECT_EQ(pipeline->phonemize("你好，世界"), "ㄋㄧ2ㄏㄠ3,ㄕ十4ㄐㄝ4");
}

TEST_F(MandarinKokoroStoreTest, TheUserLexiconIsKeptBeforeTheBuildReplacedAfterItAndOutlivesCleanup) {
    mandarin::writeMandarinRepo(repo(), kokoro::uniformDurations(2.0f));
    const auto s = store();
    s->setMandarinCustomLexicon(MandarinCustomLexicon::parse("世界 shi4 jie5\n"));
    s->loadIfNeeded();
    EXPECT_EQ(s->mandarinG2PPipeline()->phonemize("世界"), "ㄕ十4ㄐㄝ5");
    s->setMandarinCustomLexicon(MandarinCustomLexicon::parse("世界 @ㄕ十4\n"));
    EXPECT_EQ(s->mandarinG2PPipeline()->phonemize("世界"), "ㄕ十4");
    s->cleanup();
    s->loadIfNeeded();
    EXPECT_EQ(s->mandarinG2PPipeline()->phonemize("世界"), "ㄕ十4");
}

TEST_F(MandarinKokoroStoreTest, TheManagerSpeaksChineseTextThroughThePipeline) {
    mandarin::writeMandarinRepo(repo(), kokoro::uniformDurations(2.0f), true);
    auto m = manager();
    m.initialize();
    EXPECT_EQ(m.phonemes("你好，世界"), "ㄋㄧ3ㄏㄠ4,ㄕ十4ㄐㄝ4");
    EXPECT_EQ(m.phonemes("ㄋㄧㄏㄠ"), "ㄋㄧㄏㄠ") << "text without Han characters is taken as phonemes";
    // The grammar runs first: a tone digit is a number to it (ready phonemes go to synthesizeFromPhonemes).
    EXPECT_NE(m.phonemes("ㄋㄧ3"), "ㄋㄧ3");
    const auto result = m.synthesizeDetailed("你好");
    EXPECT_GT(result.samples.size(), 0u);
    m.setMandarinCustomLexicon(MandarinCustomLexicon::parse("你好 ni2 hao3\n"));
    EXPECT_EQ(m.phonemes("你好"), "ㄋㄧ2ㄏㄠ3");
}
