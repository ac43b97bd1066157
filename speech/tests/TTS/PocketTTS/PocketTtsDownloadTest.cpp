#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Download/AssetDownloader.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/TTS/PocketTTS/PocketTtsManager.hpp"
#include "speech/TTS/PocketTTS/PocketTtsModelStore.hpp"
#include "speech/TTS/PocketTTS/PocketTtsResourceDownloader.hpp"
#include "support/HubFixture.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace dl = PocketTtsResourceDownloader;
const std::string kRepo = "Brenvale/pocket-tts-coreml";

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PocketTtsDownloadTest : public testing::HubFixture {
protected:
    PocketTtsDownloadTest() {
        // The published English pack, plus entries that no gpu/fp16 download may fetch.
        testing::writeTinyPack(source.path());
        for (const auto& e : fs::recursive_directory_iterator(source.path()))
            if (e.is_regular_file())
                hub.addFile(kRepo, "v2.1/english/" + fs::relative(e.path(), source.path()).generic_string(),
                            readAll(e.path()));
        for (const char* extra : {"cond_prefill_ane.mlmodelc/model.onnx", "flowlm_stepv2.mlmodelc/model.onnx",
                                  "mimi_encoderv3.mlmodelc/coremldata.bin", "constants/old.bin", "verify.wav",
                                  "sources/x.mlpackage/weights.bin"})
            hub.addFile(kRepo, std::string("v2.1/english/") + extra, "x");
    }
    fs::path root() const { return home.path() / "cache"; }
    fs::path languageRoot() const { return root() / "Models" / "pocket-tts" / "v2.1" / "english"; }
    fs::path ensure() {
        return dl::ensureModels(PocketTtsLanguage::english, root(), PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    }
    platform::ml::testing::TempFolder source;
};

TEST_F(PocketTtsDownloadTest, TheFirstEnsureFetchesOnlyTheRequiredModelsAndTheSecondNothing) {
    EXPECT_EQ(ensure(), languageRoot());
    for (const char* name : {"cond_prefill.mlmodelc/model.onnx", "flowlm_step.mlmodelc/model.onnx",
                             "flow_decoder_fused.mlmodelc/coremldata.bin", "mimi_decoder.mlmodelc/model.onnx",
                             "constants_bin/alba.safetensors", "constants_bin/tokenizer.model"})
        EXPECT_TRUE(fs::exists(languageRoot() / name)) << name;
    for (const char* part : {"cond_prefill_ane", "flowlm_stepv2", "mimi_encoderv3", "constants/old.bin", "verify.wav",
                             ".mlpackage"}) {
        EXPECT_EQ(hub.countRequests(part), 0) << part;
        EXPECT_FALSE(fs::exists(languageRoot() / part)) << part;
    }
    hub.clearRequests();
    EXPECT_EQ(ensure(), languageRoot());
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(loggedContains("PocketTtsResourceDownloader", "PocketTTS english (fp16) models found in cache"));
}

TEST_F(PocketTtsDownloadTest, OfflineRefusesPackAndSingleFileDownloads) {
    HFClient::setOfflineMode(true);
    try {
        ensure();
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.errorCase(), DownloadErrorCase::networkDisabled);
        EXPECT_STREQ(e.what(), "Ostrel offline mode: download(pocket-tts/v2.1/english) blocked");
    }
    // A missing voice is not fetched either.
    fs::create_directories(languageRoot() / "constants_bin");
    EXPECT_THROW(dl::ensureVoice("nova", PocketTtsLanguage::english, languageRoot()), DownloadError);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(PocketTtsDownloadTest, AHalfWrittenModelFolderIsRepaired) {
    ensure();
    const fs::path mimi = languageRoot() / "mimi_decoder.mlmodelc";
    fs::remove(mimi / "coremldata.bin");
    fs::remove(mimi / "model.onnx");
    testing::writeBytes(mimi / "model.onnx.partial", "half");
    hub.clearRequests();
    ensure();
    EXPECT_TRUE(fs::exists(mimi / "coremldata.bin"));
    EXPECT_FALSE(fs::exists(mimi / "model.onnx.partial"));
    EXPECT_TRUE(fs::exists(mimi / "model.onnx"));
    EXPECT_FALSE(loggedContains("PocketTtsResourceDownloader", "clearing and re-downloading once"));
}

TEST_F(PocketTtsDownloadTest, VoicesAreFetchedOnceAndNamesAreSanitised) {
    ensure();
    fs::remove(languageRoot() / "constants_bin" / "alba.safetensors");
    hub.clearRequests();
    const auto voice = dl::ensureVoice("alba!", PocketTtsLanguage::english, languageRoot());
    ASSERT_TRUE(voice.cacheSnapshot);
    EXPECT_EQ(hub.countRequests("alba.safetensors"), 1);
    dl::ensureVoice("alba", PocketTtsLanguage::english, languageRoot());
    EXPECT_EQ(hub.countRequests("alba.safetensors"), 1);
    try {
        dl::ensureVoice("nobody", PocketTtsLanguage::english, languageRoot());
        FAIL();
    } catch (const AssetDownloader::Error& e) {
        EXPECT_STREQ(e.what(), "Unexpected response (status 404) while downloading nobody voice prompt (english)");
    }
    EXPECT_FALSE(fs::exists(languageRoot() / "constants_bin" / "nobody.safetensors"));
    try {
        dl::ensureVoice("!!", PocketTtsLanguage::english, languageRoot());
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_STREQ(e.what(), "Processing failed: Invalid voice name: !!");
    }
}

// A registry that answers without HTTP (a file: address) is refused with status -1, and the voice
// it handed over is not kept.
TEST_F(PocketTtsDownloadTest, AVoiceFromAnAnswerThatIsNotHttpIsRefusedWithMinusOne) {
    ensure();
    fs::remove(languageRoot() / "constants_bin" / "alba.safetensors");
    const fs::path registry = home.path() / "registry";
    testing::writeBytes(registry / kRepo / "resolve/main/v2.1/english/constants_bin/alba.safetensors",
                        readAll(source.path() / "constants_bin" / "alba.safetensors"));
    SessionConfiguration withFiles = sessionConfiguration();
    withFiles.allowFileScheme = true;
    HFClient::replaceSession(std::make_shared<HttpSession>(withFiles));
    ModelRegistry::setBaseURL("file://" + registry.string());
    try {
        dl::ensureVoice("alba", PocketTtsLanguage::english, languageRoot());
        ADD_FAILURE() << "a file: answer was taken";
    } catch (const AssetDownloader::Error& e) {
        EXPECT_EQ(e.statusCode(), -1);
        EXPECT_STREQ(e.what(), "Unexpected response (status -1) while downloading alba voice prompt (english)");
    }
    ModelRegistry::setBaseURL(std::nullopt);
    EXPECT_FALSE(fs::exists(languageRoot() / "constants_bin" / "alba.safetensors"));
}

TEST_F(PocketTtsDownloadTest, TheUnusedFlowLMVariantIsRemovedFromTheOwnCacheOnly) {
    // A folder the caller named keeps it.
    ensure();
    testing::writeBytes(languageRoot() / "flowlm_stepv2.mlmodelc" / "model.onnx", "x");
    ensure();
    EXPECT_TRUE(fs::exists(languageRoot() / "flowlm_stepv2.mlmodelc" / "model.onnx"));
    // The library's own cache drops it.
    const auto own = [] {
        return dl::ensureModels(PocketTtsLanguage::english, std::nullopt, PocketTtsPrecision::fp16,
                                PocketTtsModelPlacement::gpu);
    };
    const fs::path cached = own();
    testing::writeBytes(cached / "flowlm_stepv2.mlmodelc" / "model.onnx", "x");
    EXPECT_EQ(own(), cached);
    EXPECT_FALSE(fs::exists(cached / "flowlm_stepv2.mlmodelc"));
    EXPECT_TRUE(fs::exists(cached / "flowlm_step.mlmodelc"));
}

// A pack's own Mimi encoder whose folder still holds a stray partial file after the download resumed.
class PocketTtsPackEncoderTest : public PocketTtsDownloadTest {
protected:
    static constexpr const char* kEncoder = "v2.1/english/mimi_encoderv3.mlmodelc";
    static fs::path ownRepoDir() { return dl::repositoryFolder(std::nullopt); }
    // The broken leftovers of an earlier run: the model file gone, an unpublished partial file left.
    static void leaveBrokenEncoder(const fs::path& repoDir) {
        testing::writeBytes(repoDir / kEncoder / "model.mil.partial", "half");
        testing::writeBytes(repoDir / "v2.1/english/constants_bin/mine.bin", "kept");
    }
    std::optional<fs::path> ensureEncoder(const std::optional<fs::path>& directory) {
        return dl::ensurePackMimiEncoder(PocketTtsLanguage::english, directory);
    }
    int countLogged(const std::string& text) const {
        int n = 0;
        for (const auto& m : logged("PocketTtsResourceDownloader")) n += m.find(text) != std::string::npos;
        return n;
    }
    static constexpr const char* kCorrupt =
        "Per-language Mimi encoder bundle for english is corrupt after resume; clearing and re-downloading once...";
    static constexpr const char* kFallback =
        "Per-language Mimi encoder unavailable or incomplete for english; falling back to the shared encoder + "
        "reprojection";
};

TEST_F(PocketTtsPackEncoderTest, ACorruptEncoderInTheOwnCacheIsClearedAndFetchedOnceMore) {
    leaveBrokenEncoder(ownRepoDir());
    EXPECT_EQ(ensureEncoder(std::nullopt), ownRepoDir() / kEncoder);
    EXPECT_FALSE(fs::exists(ownRepoDir() / kEncoder / "model.mil.partial"));
    EXPECT_EQ(readAll(ownRepoDir() / kEncoder / "coremldata.bin"), "x");
    EXPECT_EQ(hub.countRequests("mimi_encoderv3.mlmodelc/coremldata.bin"), 2);
    EXPECT_EQ(countLogged(kCorrupt), 1);
    EXPECT_EQ(countLogged(kFallback), 0);
    // Only the encoder's own entry was cleared.
    EXPECT_EQ(readAll(ownRepoDir() / "v2.1/english/constants_bin/mine.bin"), "kept");
    // Complete now: the next call fetches nothing.
    hub.clearRequests();
    EXPECT_EQ(ensureEncoder(std::nullopt), ownRepoDir() / kEncoder);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(PocketTtsPackEncoderTest, AnEncoderStillIncompleteAfterTheSecondDownloadFallsBack) {
    hub.removeFile(kRepo, std::string(kEncoder) + "/coremldata.bin");
    hub.addFile(kRepo, std::string(kEncoder) + "/weights/weight.bin", "w");
    leaveBrokenEncoder(ownRepoDir());
    EXPECT_EQ(ensureEncoder(std::nullopt), std::nullopt);
    EXPECT_EQ(hub.countRequests("mimi_encoderv3.mlmodelc/weights/weight.bin"), 2);  // once more, not again and again
    EXPECT_EQ(countLogged(kCorrupt), 1);
    EXPECT_EQ(countLogged(kFallback), 1);
    EXPECT_EQ(readAll(ownRepoDir() / "v2.1/english/constants_bin/mine.bin"), "kept");
}

TEST_F(PocketTtsPackEncoderTest, AFolderTheCallerNamedKeepsEveryFileOfABrokenEncoder) {
    leaveBrokenEncoder(root() / "Models" / "pocket-tts");
    const fs::path encoder = root() / "Models" / "pocket-tts" / kEncoder;
    testing::writeBytes(encoder / "notes.txt", "mine");
    EXPECT_EQ(ensureEncoder(root()), std::nullopt);
    EXPECT_EQ(readAll(encoder / "model.mil.partial"), "half");
    EXPECT_EQ(readAll(encoder / "notes.txt"), "mine");
    EXPECT_EQ(readAll(encoder / "coremldata.bin"), "x");
    EXPECT_EQ(hub.countRequests("mimi_encoderv3.mlmodelc/coremldata.bin"), 1);
    EXPECT_EQ(countLogged("clearing and re-downloading once"), 0);
    EXPECT_EQ(countLogged("Per-language Mimi encoder bundle for english is corrupt after resume in " + encoder.string() +
                          "; leaving the folder you named as it is"),
              1);
    EXPECT_EQ(countLogged(kFallback), 1);
}

TEST(PocketTtsSkipRule, KeepsToTheRequiredModels) {
    const std::set<std::string> req = {"cond_prefill.mlmodelc", "flowlm_step.mlmodelc", "flow_decoder_fused.mlmodelc",
                                       "mimi_decoder.mlmodelc", "constants_bin"};
    struct Row {
        const char* path;
        bool skip;
    };
    for (const Row& r : {Row{"v2.1/english/cond_prefill_ane.mlmodelc", true},
                         Row{"v2.1/english/cond_prefill_ane.mlmodelc/weights/w.bin", true},
                         Row{"v2.1/english/cond_prefill.mlmodelc", false},
                         Row{"v2.1/english/constants_bin/alba.safetensors", false},
                         Row{"v2.1/english/constants/alba.bin", true}, Row{"v2.1/english/mimi_encoderv3.mlmodelc", true},
                         Row{"v2.1/english/src/a.mlpackage/x", true}, Row{"v2.1/english/verify.wav", true},
                         Row{"v2.1/.DS_Store", true}})
        EXPECT_EQ(dl::shouldSkipAsset(r.path, req), r.skip) << r.path;
}

class PocketTtsStoreTest : public testing::HubFixture {};

TEST_F(PocketTtsStoreTest, AFailedInitialisationNeverCountsAsLoaded) {
    const fs::path root = home.path() / "cache";
    const fs::path lang = root / "Models" / "pocket-tts" / "v2.1" / "english";
    testing::writeTinyPack(lang);
    testing::writeBytes(lang / "constants_bin" / "bos_emb.bin", std::string(12, '\0'));
    PocketTtsManager manager("alba", PocketTtsLanguage::english, root);
    EXPECT_THROW(manager.initialize(), std::exception);
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_FALSE(manager.modelStore().isLoaded());
    EXPECT_THROW(manager.modelStore().mimiDecoder(), PocketTTSError);
    EXPECT_THROW(manager.initialize(), std::exception);  // tried again, still failing
    EXPECT_FALSE(manager.isAvailable());
    testing::writeBytes(lang / "constants_bin" / "bos_emb.bin", std::string(128, '\0'));
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_NO_THROW(manager.modelStore().constants());
    EXPECT_EQ(manager.modelStore().condStep(), manager.modelStore().condPrefill());
    EXPECT_EQ(manager.modelStore().repoDir(), lang);
}

TEST_F(PocketTtsStoreTest, TheManagerGatesSynthesisAndWritesFilesAtomically) {
    const fs::path root = home.path() / "cache";
    const fs::path lang = root / "Models" / "pocket-tts" / "v2.1" / "english";
    testing::writeTinyPack(lang);
    PocketTtsManager manager("alba", PocketTtsLanguage::english, root);
    EXPECT_FALSE(manager.isVoiceCloningAvailable());
    try {
        manager.synthesize("Hello");
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_STREQ(e.what(), "Model PocketTTS model not initialized not found");
    }
    try {
        manager.modelStore().voiceData("alba");
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.message(), "PocketTTS repository not loaded");
    }
    manager.initialize();
    const fs::path out = home.path() / "out" / "speech.wav";
    testing::writeBytes(out, "old contents");
    manager.synthesizeToFile("Hello", out);
    EXPECT_EQ(readAll(out).substr(0, 4), "RIFF");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left behind
    manager.cleanup();
    EXPECT_THROW(manager.synthesize("Hello"), PocketTTSError);
    manager.initialize();
    EXPECT_NO_THROW(manager.synthesize("Hello"));
    manager.setDefaultVoice("nobody");
    EXPECT_THROW(manager.synthesize("Hello"), AssetDownloader::Error);  // fetched from the hub, which has no such voice
}

}  // namespace
}  // namespace ostrel
