#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "platform/SystemLog.hpp"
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

// The published pack served again under another language's folder (the files are only fetched here,
// never loaded), with the speaker projection files of the 24-layer packs.
class PocketTtsPackBackfillTest : public PocketTtsDownloadTest {
protected:
    void publish(const std::string& raw, bool withProjection) {
        for (const auto& e : fs::recursive_directory_iterator(source.path()))
            if (e.is_regular_file())
                hub.addFile(kRepo, "v2.1/" + raw + "/" + fs::relative(e.path(), source.path()).generic_string(),
                            readAll(e.path()));
        if (withProjection) {
            hub.addFile(kRepo, "v2.1/" + raw + "/constants_bin/speaker_proj_weight.bin", std::string(16, 'w'));
            hub.addFile(kRepo, "encoder_recover_pinv.bin", std::string(24, 'p'));
        }
    }
    fs::path repoDir() const { return root() / "Models" / "pocket-tts"; }
    fs::path ensureLanguage(PocketTtsLanguage language) {
        return dl::ensureModels(language, root(), PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    }
};

TEST_F(PocketTtsPackBackfillTest, ACached24LayerPackGetsItsProjectionFilesOnce) {
    publish("german_24l", true);
    const fs::path lang = ensureLanguage(PocketTtsLanguage::german24L);
    EXPECT_EQ(lang, repoDir() / "v2.1" / "german_24l");
    // The first ensure downloads the pack; the projection files come with the next one.
    fs::remove(lang / "constants_bin" / "speaker_proj_weight.bin");
    fs::remove(repoDir() / "encoder_recover_pinv.bin");
    hub.clearRequests();
    platform::SystemLog::shared().clear();
    EXPECT_EQ(ensureLanguage(PocketTtsLanguage::german24L), lang);
    EXPECT_EQ(readAll(lang / "constants_bin" / "speaker_proj_weight.bin"), std::string(16, 'w'));
    EXPECT_EQ(readAll(repoDir() / "encoder_recover_pinv.bin"), std::string(24, 'p'));
    EXPECT_TRUE(loggedContains("PocketTtsResourceDownloader", "Backfilled speaker_proj_weight.bin for german_24l (16 bytes)"));
    EXPECT_TRUE(loggedContains("PocketTtsResourceDownloader", "Wrote encoder_recover_pinv.bin (24 bytes)"));
    EXPECT_EQ(hub.countRequests("speaker_proj_weight.bin"), 1);
    EXPECT_EQ(hub.countRequests("encoder_recover_pinv.bin"), 1);
    hub.clearRequests();
    EXPECT_EQ(ensureLanguage(PocketTtsLanguage::german24L), lang);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(PocketTtsPackBackfillTest, MissingProjectionFilesLeaveTheCachedPackUsable) {
    publish("german_24l", false);
    const fs::path lang = ensureLanguage(PocketTtsLanguage::german24L);
    platform::SystemLog::shared().clear();
    EXPECT_EQ(ensureLanguage(PocketTtsLanguage::german24L), lang);
    EXPECT_FALSE(fs::exists(lang / "constants_bin" / "speaker_proj_weight.bin"));
    EXPECT_FALSE(fs::exists(repoDir() / "encoder_recover_pinv.bin"));
    EXPECT_TRUE(loggedContains("PocketTtsResourceDownloader", "No speaker_proj_weight.bin for german_24l ("));
    EXPECT_TRUE(loggedContains("PocketTtsResourceDownloader", "Failed to fetch encoder_recover_pinv.bin: "));
    // A 6-layer pack asks for neither, though the shared one is published now.
    publish("german", false);
    hub.addFile(kRepo, "encoder_recover_pinv.bin", std::string(24, 'p'));
    hub.clearRequests();
    ensureLanguage(PocketTtsLanguage::german);
    ensureLanguage(PocketTtsLanguage::german);
    EXPECT_EQ(hub.countRequests("speaker_proj_weight.bin"), 0);
    EXPECT_EQ(hub.countRequests("encoder_recover_pinv.bin"), 0);
}

TEST_F(PocketTtsPackBackfillTest, ACachedPackWithoutBosBeforeVoiceFetchesIt) {
    ensure();
    const fs::path bbv = languageRoot() / "constants_bin" / "bos_before_voice.bin";
    const std::string published = readAll(bbv);
    fs::remove(bbv);
    platform::SystemLog::shared().clear();
    ensure();
    EXPECT_EQ(readAll(bbv), published);
    EXPECT_TRUE(loggedContains("PocketTtsResourceDownloader",
                               "Wrote bos_before_voice.bin (" + std::to_string(published.size()) + " bytes)"));
    EXPECT_TRUE(loggedContains("PocketTtsResourceDownloader", "Backfilling bos_before_voice.bin for cached english pack..."));
    // Not published: the pack still loads from the cache, with a warning.
    fs::remove(bbv);
    hub.removeFile(kRepo, "v2.1/english/constants_bin/bos_before_voice.bin");
    platform::SystemLog::shared().clear();
    EXPECT_EQ(ensure(), languageRoot());
    EXPECT_FALSE(fs::exists(bbv));
    EXPECT_TRUE(loggedContains("PocketTtsResourceDownloader", "Failed to backfill bos_before_voice.bin for english: "));
}

TEST_F(PocketTtsPackBackfillTest, ADownloaded24LayerPackFetchesTheSharedProjectionToo) {
    publish("spanish_24l", true);
    ensureLanguage(PocketTtsLanguage::spanish24L);
    EXPECT_EQ(readAll(repoDir() / "encoder_recover_pinv.bin"), std::string(24, 'p'));
    // The pack-local projection file is part of the pack's download.
    EXPECT_TRUE(fs::exists(repoDir() / "v2.1" / "spanish_24l" / "constants_bin" / "speaker_proj_weight.bin"));
}

TEST_F(PocketTtsDownloadTest, APackStillIncompleteAfterTheDownloadIsAnError) {
    hub.removeFile(kRepo, "v2.1/english/mimi_decoder.mlmodelc/model.onnx");
    hub.removeFile(kRepo, "v2.1/english/mimi_decoder.mlmodelc/coremldata.bin");
    try {
        ensure();
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.errorCase(), PocketTTSErrorCase::downloadFailed);
        EXPECT_EQ(e.message(), "PocketTTS english language pack is incomplete after download: mimi_decoder.mlmodelc");
    }
    // The state placement needs a model that is not published.
    try {
        dl::ensureModels(PocketTtsLanguage::english, root(), PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState);
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.errorCase(), PocketTTSErrorCase::modelNotFound);
        EXPECT_EQ(e.message().rfind("pocket_state.mlmodelc is required for the `.aneState` placement but is not published "
                                    "upstream.",
                                    0),
                  0u)
            << e.message();
        EXPECT_NE(e.message().find(languageRoot().string() + "."), std::string::npos) << e.message();
    }
}

TEST_F(PocketTtsDownloadTest, TheSharedMimiEncoderIsFetchedOnceAndAMissingOneIsAnError) {
    const fs::path repoDir = root() / "Models" / "pocket-tts";
    try {
        dl::ensureMimiEncoder(root());
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.message(), "Failed to download Mimi encoder model");
    }
    hub.addFile(kRepo, "mimi_encoderv2.mlmodelc/model.onnx", "m");
    hub.addFile(kRepo, "mimi_encoderv2.mlmodelc/coremldata.bin", "c");
    EXPECT_EQ(dl::ensureMimiEncoder(root()), repoDir / "mimi_encoderv2.mlmodelc");
    EXPECT_EQ(readAll(repoDir / "mimi_encoderv2.mlmodelc" / "model.onnx"), "m");
    hub.clearRequests();
    EXPECT_EQ(dl::ensureMimiEncoder(root()), repoDir / "mimi_encoderv2.mlmodelc");
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(loggedContains("PocketTtsResourceDownloader", "Mimi encoder found in cache"));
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
                         Row{"v2.1/.DS_Store", true}, Row{"v2.1/english/a.mlpackage", true},
                         Row{"", false}, Row{"/", false}, Row{"v2.1/english/constants_bin/.DS_Storex", false}})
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
