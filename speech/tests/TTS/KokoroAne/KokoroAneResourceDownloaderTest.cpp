#include <gtest/gtest.h>

#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Download/AssetDownloader.hpp"
#include "speech/TTS/KokoroAne/Assets/KokoroAneResourceDownloader.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;
namespace dl = ostrel::KokoroAneResourceDownloader;

namespace {

const std::string kCategory = "KokoroAneResourceDownloader";

class KokoroAneResourceDownloaderTest : public HubFixture {
protected:
    fs::path defaultModels() const { return TtsCacheDirectory::ensure() / "Models"; }
    fs::path english() const { return defaultModels() / "kokoro-82m-coreml" / "ANE"; }
    fs::path mandarin() const { return defaultModels() / "kokoro-82m-coreml" / "ANE-zh"; }
    KokoroAneError voiceError(const std::string& voice, KokoroAneVariant variant) {
        try {
            dl::ensureVoicePack(voice, variant == KokoroAneVariant::english ? english() : mandarin(), variant);
        } catch (const KokoroAneError& e) {
            return e;
        }
        ADD_FAILURE() << "no error for " << voice;
        return KokoroAneError::downloadFailed("none");
    }
    // Only the entries of the folder that are not temporary files.
    static std::vector<std::string> entries(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST_F(KokoroAneResourceDownloaderTest, AWarmCacheMakesNoRequestAndAMissingVoiceFetchesOnlyThatFile) {
    kokoro::writeEnglishRepo(english(), kokoro::uniformDurations(2.0f));
    EXPECT_EQ(dl::ensureModels(KokoroAneVariant::english, std::nullopt), english());
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(loggedContains(kCategory, "Kokoro models (english) found in cache at " + english().string()));

    platform::ml::testing::TempFolder served;
    kokoro::writeEnglishRepo(served.path(), kokoro::uniformDurations(2.0f));
    kokoro::addFolderToHub(hub, served.path(), "ANE/");
    fs::remove(english() / "af_heart.bin");
    dl::ensureModels(KokoroAneVariant::english, std::nullopt);
    EXPECT_TRUE(loggedContains(kCategory, "Downloading Kokoro models (english) from HuggingFace..."));
    EXPECT_EQ(readFile(english() / "af_heart.bin"), kokoro::voicePackBinary());
    EXPECT_EQ(hub.countRequests("/resolve/main/ANE/af_heart.bin"), 1);
    EXPECT_EQ(hub.countRequests("/resolve/main/ANE/Kokoro"), 0) << "bundles already present are kept";
}

TEST_F(KokoroAneResourceDownloaderTest, VoiceNamesAreCleanedAndANameOfPunctuationIsRefused) {
    hub.addFile(kokoro::repoId, "ANE/af_heart.bin", kokoro::voicePackBinary());
    EXPECT_EQ(dl::ensureVoicePack("af_heart!", english(), KokoroAneVariant::english), english() / "af_heart.bin");
    EXPECT_TRUE(loggedContains(kCategory, "Downloaded voice pack 'af_heart' (510 KB)"));
    EXPECT_EQ(dl::ensureVoicePack("af_heart", english(), KokoroAneVariant::english), english() / "af_heart.bin");
    EXPECT_EQ(hub.countRequests("af_heart"), 1) << "found locally the second time";
    EXPECT_STREQ(voiceError("!?.", KokoroAneVariant::english).what(), "KokoroAne download failed: Invalid voice name: !?.");
}

TEST_F(KokoroAneResourceDownloaderTest, AWrongSizeBinaryWithAValidJsonPackEndsAsACorrectBinary) {
    hub.addFile(kokoro::repoId, "ANE/af_bella.bin", std::string(1000, 'x'));
    const std::string json = kokoro::voicePackJson();
    hub.addFile(kokoro::repoId, "voices/af_bella.json", json);
    const fs::path file = dl::ensureVoicePack("af_bella", english(), KokoroAneVariant::english);
    EXPECT_EQ(file, english() / "af_bella.bin");
    EXPECT_EQ(fs::file_size(file), 522240u);
    EXPECT_EQ(readFile(file), kokoro::voicePackBinary());
    EXPECT_TRUE(loggedContains(kCategory, "Converted voice pack 'af_bella' from voices/af_bella.json (" +
                                              std::to_string(json.size() / 1024) + " KB \u2192 510 KB)"));
}

TEST_F(KokoroAneResourceDownloaderTest, UnavailableVoicesListTheVariantsVoices) {
    const auto zh = voiceError("zf_999", KokoroAneVariant::mandarin);
    EXPECT_EQ(zh.errorCase(), KokoroAneErrorCase::voiceNotFound);
    EXPECT_EQ(zh.available().size(), 103u);
    EXPECT_EQ(hub.countRequests(".json"), 0) << "no JSON form for mandarin";
    EXPECT_EQ(hub.countRequests("/resolve/main/ANE-zh/voices/zf_999.bin"), 1);

    hub.addFile(kokoro::repoId, "voices/af_short.json", kokoro::voicePackJson(509));
    hub.addFile(kokoro::repoId, "voices/af_narrow.json", kokoro::voicePackJson(510, 255));
    for (const char* voice : {"af_short", "af_narrow", "af_absent"}) {
        const auto e = voiceError(voice, KokoroAneVariant::english);
        EXPECT_EQ(e.errorCase(), KokoroAneErrorCase::voiceNotFound) << voice;
        EXPECT_EQ(e.available().size(), 54u);
        EXPECT_FALSE(fs::exists(english() / (std::string(voice) + ".bin")));
    }
}

TEST_F(KokoroAneResourceDownloaderTest, AnInterruptedDownloadLeavesNoFileUnderItsNameAndTheNextRunFetchesItWhole) {
    hub.addFile(kokoro::repoId, "ANE-zh/voices/zf_001.bin", kokoro::voicePackBinary());
    hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) { reply.cutAfter = 4096; });
    EXPECT_EQ(voiceError("zf_001", KokoroAneVariant::mandarin).errorCase(), KokoroAneErrorCase::voiceNotFound);
    EXPECT_TRUE(entries(mandarin() / "voices").empty()) << "no partial or temporary file is left behind";

    hub.addFile(kokoro::repoId, "ANE-zh/assets/pinyin_phrases.bin", std::string(10000, 'p'));
    EXPECT_ANY_THROW(dl::ensureMandarinG2P(mandarin()));
    EXPECT_TRUE(entries(mandarin() / "g2p").empty());

    hub.setScript(nullptr);
    EXPECT_EQ(readFile(dl::ensureVoicePack("zf_001", mandarin(), KokoroAneVariant::mandarin)), kokoro::voicePackBinary());
}

TEST_F(KokoroAneResourceDownloaderTest, MandarinAssetGroupsFetchOnlyWhatIsMissing) {
    fs::create_directories(mandarin() / "g2p");
    writeFile(mandarin() / "g2p" / "pinyin_phrases.bin", "local phrases");
    hub.addFile(kokoro::repoId, "ANE-zh/assets/pinyin_single.bin", std::string(3000, 's'));
    EXPECT_EQ(dl::ensureMandarinG2P(mandarin()), mandarin() / "g2p");
    EXPECT_EQ(hub.countRequests("pinyin_phrases"), 0);
    EXPECT_EQ(readFile(mandarin() / "g2p" / "pinyin_single.bin"), std::string(3000, 's'));
    EXPECT_TRUE(loggedContains(kCategory, "Cached pinyin_single.bin (2 KB)"));
    EXPECT_TRUE(loggedContains(kCategory, "Downloading Mandarin G2P asset 'pinyin_single.bin' from "
                                          "Brenvale/kokoro-82m-coreml/ANE-zh/assets/..."));
    EXPECT_FALSE(loggedContains(kCategory, "Downloading Mandarin G2P asset 'pinyin_phrases.bin'"));

    hub.addFile(kokoro::repoId, "ANE-zh/assets/jieba_hmm_start.bin", "start");
    hub.addFile(kokoro::repoId, "ANE-zh/assets/jieba_hmm_emit.bin", "emit");
    EXPECT_EQ(dl::ensureMandarinJiebaHmm(mandarin()), std::nullopt);
    EXPECT_TRUE(loggedContains(kCategory, "Jieba HMM asset 'jieba_hmm_trans.bin' unavailable ("));
    EXPECT_TRUE(fs::exists(mandarin() / "g2p" / "jieba_hmm_start.bin")) << "what was fetched stays";
    EXPECT_FALSE(fs::exists(mandarin() / "g2p" / "jieba_hmm_emit.bin"));
    hub.addFile(kokoro::repoId, "ANE-zh/assets/jieba_hmm_trans.bin", "trans");
    hub.clearRequests();
    EXPECT_EQ(dl::ensureMandarinJiebaHmm(mandarin()), mandarin() / "g2p");
    EXPECT_EQ(hub.countRequests("jieba_hmm_start"), 0);
    EXPECT_EQ(hub.countRequests("jieba_hmm_trans"), 1);
    EXPECT_EQ(hub.countRequests("jieba_hmm_emit"), 1);
    EXPECT_TRUE(loggedContains(kCategory, "Downloading jieba HMM asset 'jieba_hmm_trans.bin' from "
                                          "Brenvale/kokoro-82m-coreml/ANE-zh/assets/..."));

    fs::create_directories(mandarin() / "g2pw");
    writeFile(mandarin() / "g2pw" / "vocab.txt", "a\n");
    writeFile(mandarin() / "g2pw" / "POLYPHONIC_CHARS.txt", "b\n");
    EXPECT_EQ(dl::ensureMandarinG2pw(mandarin()), std::nullopt);
    EXPECT_TRUE(loggedContains(kCategory, "g2pW CoreML bundle missing at " +
                                              (mandarin() / "g2pw" / "g2pw.mlmodelc").string() +
                                              " \u2014 Mandarin G2P will run dict-only"));
    fs::create_directories(mandarin() / "g2pw" / "g2pw.mlmodelc");
    EXPECT_EQ(dl::ensureMandarinG2pw(mandarin()), mandarin() / "g2pw");
}

TEST_F(KokoroAneResourceDownloaderTest, TheEnglishLexiconIsOptionalAndNeverThrows) {
    EXPECT_EQ(dl::ensureEnglishLexicon(std::nullopt), std::nullopt);
    EXPECT_TRUE(loggedContains(kCategory, "English lexicon cache unavailable ("));
    EXPECT_TRUE(loggedContains(kCategory, ") \u2014 falling back to BART G2P only"));
    hub.addFile(kokoro::repoId, "us_lexicon_cache.json", R"({"lower": {}, "caseSensitive": {}})");
    const fs::path folder = defaultModels() / "kokoro";
    EXPECT_EQ(dl::ensureEnglishLexicon(std::nullopt), folder);
    EXPECT_TRUE(fs::exists(folder / "us_lexicon_cache.json"));
    hub.clearRequests();
    EXPECT_EQ(dl::ensureEnglishLexicon(std::nullopt), folder);
    EXPECT_TRUE(hub.requests().empty());

    for (const char* f : {"G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc"}) fs::create_directories(folder / f);
    writeFile(folder / "g2p_vocab.json", "{}");
    dl::ensureG2PAssets(std::nullopt);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(KokoroAneResourceDownloaderTest, MissingG2PAssetsAreFetchedIntoTheSharedKokoroFolderOnce) {
    for (const char* f : {"G2PEncoder.mlmodelc/coremldata.bin", "G2PDecoder.mlmodelc/coremldata.bin"})
        hub.addFile(kokoro::repoId, f, "compiled");
    hub.addFile(kokoro::repoId, "g2p_vocab.json", "{}");
    dl::ensureG2PAssets(std::nullopt);
    const fs::path folder = defaultModels() / "kokoro";
    for (const char* f : {"G2PEncoder.mlmodelc/coremldata.bin", "G2PDecoder.mlmodelc/coremldata.bin", "g2p_vocab.json"})
        EXPECT_TRUE(fs::exists(folder / f)) << f;
    EXPECT_TRUE(loggedContains(kCategory, "Downloading shared kokoro G2P assets from HuggingFace..."));
    EXPECT_GT(hub.countRequests("G2PEncoder.mlmodelc"), 0);
    hub.clearRequests();
    dl::ensureG2PAssets(std::nullopt);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(KokoroAneResourceDownloaderTest, PolyphoneModelFilesAreFetchedWithoutADownloadingLine) {
    hub.addFile(kokoro::repoId, "ANE-zh/g2pw/vocab.txt", "a\n");
    hub.addFile(kokoro::repoId, "ANE-zh/g2pw/POLYPHONIC_CHARS.txt", "b\n");
    fs::create_directories(mandarin() / "g2pw" / "g2pw.mlmodelc");
    EXPECT_EQ(dl::ensureMandarinG2pw(mandarin()), mandarin() / "g2pw");
    EXPECT_EQ(readFile(mandarin() / "g2pw" / "vocab.txt"), "a\n");
    EXPECT_EQ(readFile(mandarin() / "g2pw" / "POLYPHONIC_CHARS.txt"), "b\n");
    EXPECT_TRUE(loggedContains(kCategory, "Cached POLYPHONIC_CHARS.txt ("));
    EXPECT_FALSE(loggedContains(kCategory, "Downloading"));
}
