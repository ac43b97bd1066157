#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/Shared/PhonemeChunker.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Manager.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2ResourceDownloader.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2TextCleaner.hpp"
#include "speech/tests/TTS/StyleTTS2/support/StyleTTS2Fixtures.hpp"
#include "support/HubFixture.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace ml = platform::ml;
using testing::TempHome;

const std::string kStyleRepo = "Brenvale/StyleTTS-2-coreml";
const std::string kKokoroRepo = "Brenvale/kokoro-82m-coreml";

// Every file under `folder` served by the hub as repo/<prefix><relative path>.
void publishFolder(testing::FakeHub& hub, const std::string& repo, const std::string& prefix, const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            hub.addFile(repo, prefix + fs::relative(entry.path(), folder).generic_string(), testing::readFile(entry.path()));
}

class StyleTTS2ManagerTest : public testing::HubFixture {
protected:
    StyleTTS2ManagerTest() {
        testing::writeStyleTTS2Models(source_.path() / "styletts2");
        testing::writeKokoroAssets(source_.path() / "kokoro");
        publishFolder(hub, kStyleRepo, "iteration_3/compiled/", source_.path() / "styletts2");
        publishFolder(hub, kKokoroRepo, "", source_.path() / "kokoro");
        reference_ = home.path() / "reference.wav";
        testing::writeReferenceWav(reference_, 0.5);
    }
    fs::path models() const { return TtsCacheDirectory::ensure() / "Models"; }
    int requestsFor(const std::string& part) const { return hub.countRequests(part); }
    bool anyLogged(const std::string& category, const std::string& text) const {
        const auto lines = logged(category);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // A manager whose stage chain counts its text-encoder runs.
    std::unique_ptr<StyleTTS2Manager> manager() {
        auto m = std::make_unique<StyleTTS2Manager>(std::nullopt, ml::ComputeUnits::cpuOnly);
        m->setStageObserver([this](const std::string& stage, const auto&) {
            if (stage == "text_encoder") ++chainRuns_;
            stages_.push_back(stage);
        });
        return m;
    }

    platform::ml::testing::TempFolder source_;
    fs::path reference_;
    int chainRuns_ = 0;
    std::vector<std::string> stages_;
};

TEST_F(StyleTTS2ManagerTest, FirstInitializeFetchesSecondMakesNoRequestBucketsComeLazily) {
    auto m = manager();
    EXPECT_FALSE(m->isAvailable());
    m->initialize();
    EXPECT_TRUE(m->isAvailable());
    for (const auto& name : ModelNames::StyleTTS2::requiredModels())
        EXPECT_TRUE(fs::exists(models() / "styletts2" / name / "model.onnx")) << name;
    for (const char* name : {"G2PEncoder.mlmodelc/model.onnx", "G2PDecoder.mlmodelc/model.onnx", "g2p_vocab.json",
                             "us_lexicon_cache.json"})
        EXPECT_TRUE(fs::exists(models() / "kokoro" / name)) << name;
    EXPECT_GT(requestsFor("text_encoder_fp16.mlmodelc"), 0);
    EXPECT_EQ(requestsFor("_t64"), 0);  // buckets wait for a long input
    EXPECT_TRUE(anyLogged("StyleTTS2Manager", "Loaded Misaki lexicon cache: 3 lower entries, 3 case-sensitive entries"));
    EXPECT_TRUE(anyLogged("StyleTTS2Manager", "StyleTTS2 ready (compute units: cpuOnly)"));
    EXPECT_TRUE(anyLogged("StyleTTS2ResourceDownloader",
                          "Downloading StyleTTS2 LibriTTS models (iteration_3) from HuggingFace\u2026"));
    EXPECT_TRUE(anyLogged("StyleTTS2ResourceDownloader",
                          "Downloading kokoro G2P CoreML assets (g2p-only variant) from HuggingFace\u2026"));
    EXPECT_TRUE(anyLogged("StyleTTS2ModelStore",
                          "Loading StyleTTS2 CoreML models from " + (models() / "styletts2").string() + "\u2026"));
    EXPECT_TRUE(anyLogged("StyleTTS2ModelStore", "Loaded decoder_upsample_fp16.mlmodelc"));

    platform::SystemLog::shared().clear();
    m->initialize();  // ready: nothing happens
    EXPECT_TRUE(logged("StyleTTS2Manager").empty());

    hub.clearRequests();
    auto second = manager();
    second->initialize();
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(anyLogged("StyleTTS2ResourceDownloader",
                          "StyleTTS2 default models found in cache at " + (models() / "styletts2").string()));

    // 60 tokens need bucket 64: fetched once, then reused.
    const std::vector<std::int32_t> tokens(60, 2);
    second->synthesize(tokens, reference_);
    EXPECT_GT(requestsFor("bert_fp16_t64.mlmodelc"), 0);
    EXPECT_GT(requestsFor("fused_diffusion_sampler_fp16_t64.mlmodelc"), 0);
    EXPECT_EQ(requestsFor("_t128"), 0);
    EXPECT_TRUE(anyLogged("StyleTTS2ResourceDownloader", "Fetching StyleTTS2 bucket T=64 (2 bundles)"));
    hub.clearRequests();
    second->synthesize(std::vector<std::int32_t>(62, 2), reference_);
    EXPECT_TRUE(hub.requests().empty());

    second->cleanup();
    EXPECT_FALSE(second->isAvailable());
    EXPECT_THROW(second->synthesize(tokens, reference_), StyleTTS2Error);
}

TEST_F(StyleTTS2ManagerTest, OfflineSwitchStopsEveryFetch) {
    HFClient::setOfflineMode(true);
    try {
        manager()->initialize();
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_EQ(e.errorCase(), StyleTTS2ErrorCase::downloadFailed);
        EXPECT_STREQ(e.what(), "StyleTTS2 download failed: Ostrel offline mode: download(styletts2) blocked");
    }
    // Models and G2P in the cache, the lexicon not: its fetch obeys the switch too.
    HFClient::setOfflineMode(false);
    manager()->initialize();
    fs::remove(models() / "kokoro" / "us_lexicon_cache.json");
    HFClient::setOfflineMode(true);
    hub.clearRequests();
    try {
        manager()->initialize();
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_STREQ(e.what(), "StyleTTS2 download failed: us_lexicon_cache.json: Ostrel offline mode: "
                               "download(us_lexicon_cache.json) blocked");
    }
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(StyleTTS2ManagerTest, HalfWrittenBundleIsReplacedByAFreshCopyOnce) {
    manager()->initialize();
    const fs::path bert = models() / "styletts2" / "bert_fp16.mlmodelc";
    fs::remove(bert / "coremldata.bin");
    testing::writeFile(bert / "model.onnx", "trunc");
    testing::writeFile(bert / "weights.bin.partial", "half");
    hub.clearRequests();
    auto m = manager();
    m->initialize();
    EXPECT_GT(requestsFor("bert_fp16.mlmodelc/model.onnx"), 0);
    EXPECT_EQ(requestsFor("decoder_pre_fp16.mlmodelc/model.onnx"), 0);
    EXPECT_FALSE(fs::exists(bert / "weights.bin.partial"));
    EXPECT_FALSE(m->synthesize(std::vector<std::int32_t>{0, 2}, reference_).empty());

    // A loadable bundle without the compiled-model marker is complete as it stands.
    fs::remove(bert / "coremldata.bin");
    hub.clearRequests();
    manager()->initialize();
    EXPECT_EQ(requestsFor("bert_fp16.mlmodelc"), 0);

    // A hub that no longer serves the bundle's model: one fresh try, then a clear error, and
    // what the cache held stays.
    hub.removeFile(kStyleRepo, "iteration_3/compiled/bert_fp16.mlmodelc/coremldata.bin");
    hub.removeFile(kStyleRepo, "iteration_3/compiled/bert_fp16.mlmodelc/model.onnx");
    fs::remove(bert / "model.onnx");
    testing::writeFile(bert / "notes.txt", "mine");
    hub.clearRequests();
    try {
        manager()->initialize();
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_STREQ(e.what(), "StyleTTS2 download failed: incomplete after download: bert_fp16.mlmodelc");
    }
    EXPECT_EQ(requestsFor("bert_fp16.mlmodelc/model.onnx"), 0);
    EXPECT_TRUE(fs::exists(bert / "notes.txt"));
    for (const auto& e : fs::directory_iterator(models()))
        EXPECT_EQ(e.path().filename().string().rfind(".replacement-", 0), std::string::npos) << e.path();
}

TEST_F(StyleTTS2ManagerTest, ACallersFolderHoldsModelsAndG2PButNotTheLexicon) {
    const fs::path root = home.path() / "custom";
    StyleTTS2Manager m(root, ml::ComputeUnits::cpuAndNeuralEngine);
    m.initialize();
    EXPECT_TRUE(fs::exists(root / "styletts2" / "bert_fp16.mlmodelc" / "model.onnx"));
    EXPECT_TRUE(fs::exists(root / "kokoro" / "G2PEncoder.mlmodelc" / "model.onnx"));
    EXPECT_TRUE(fs::exists(models() / "kokoro" / "us_lexicon_cache.json"));
    EXPECT_FALSE(fs::exists(models() / "styletts2"));
    EXPECT_TRUE(anyLogged("StyleTTS2Manager", "StyleTTS2 ready (compute units: cpuAndNeuralEngine)"));
    // Words missing from the lexicon reach the G2P model in the caller's folder.
    EXPECT_EQ(m.phonemize("hello zzz"), "h\u0259lo\u028A h\u0259");
    // Ids given directly are used as they are: no second pad.
    const auto a = m.synthesize(std::vector<std::int32_t>{0, 50, 83}, reference_);
    EXPECT_EQ(a, m.synthesizeIpa("h\u0259", reference_));
}

TEST_F(StyleTTS2ManagerTest, BucketDownloads) {
    const fs::path folder = home.path() / "elsewhere" / "styletts2";
    try {
        StyleTTS2ResourceDownloader::ensureBucket(100, folder);
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_STREQ(e.what(), "No StyleTTS2 token-axis bucket fits 100 tokens (max bucket = 256).");
    }
    EXPECT_FALSE(fs::exists(folder));
    testing::writeStyleTTS2Models(home.path() / "scratch");
    fs::create_directories(folder);
    fs::rename(home.path() / "scratch" / "bert_fp16_t64.mlmodelc", folder / "bert_fp16_t64.mlmodelc");
    StyleTTS2ResourceDownloader::ensureBucket(64, folder);
    EXPECT_TRUE(anyLogged("StyleTTS2ResourceDownloader", "Fetching StyleTTS2 bucket T=64 (1 bundles)"));
    EXPECT_TRUE(fs::exists(folder / "fused_diffusion_sampler_fp16_t64.mlmodelc" / "model.onnx"));
    EXPECT_EQ(requestsFor("bert_fp16_t64.mlmodelc/model.onnx"), 0);
    // A bucket for a folder the caller named makes nothing in the home cache.
    EXPECT_FALSE(fs::exists(TtsCacheDirectory::path()));

    hub.setScript([](const testing::FakeHub::Request& r, testing::FakeHub::Reply& reply) {
        if (r.path.find("_t128") != std::string::npos) reply.status = 404;
    });
    try {
        StyleTTS2ResourceDownloader::ensureBucket(128, folder);
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("StyleTTS2 download failed: bucket T=128 \u2014 ", 0), 0u) << e.what();
    }
}

TEST_F(StyleTTS2ManagerTest, TextIsSplitJoinedExactlyAndCleanupStopsTheNextChunk) {
    auto m = manager();
    m->initialize();
    EXPECT_EQ(m->phonemize("Hello, world."), "h\u0259lo\u028A , w\u025Cld .");

    // One chunk: one chain run; the text entry keeps the string as phonemized.
    const auto one = m->synthesize("hello world", reference_);
    EXPECT_EQ(chainRuns_, 1);
    EXPECT_EQ(one, m->synthesizeIpa(m->phonemize("hello world"), reference_));

    std::string text;
    for (int i = 0; i < 30; ++i) text += "hello world ";
    const std::string ipa = m->phonemize(text);
    ASSERT_GT(ipa.size(), 255u);
    const auto chunks = PhonemeChunker::chunk(ipa, 255);
    ASSERT_EQ(chunks.size(), 2u);
    chainRuns_ = 0;
    const auto joined = m->synthesize(text, reference_);
    EXPECT_EQ(chainRuns_, 2);
    auto expected = m->synthesizeIpa(chunks[0], reference_);
    const auto second = m->synthesizeIpa(chunks[1], reference_);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(joined, expected);

    // Over-long IPA fails before any model runs.
    stages_.clear();
    try {
        m->synthesizeIpa(std::string(300, 'a'), reference_);
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_EQ(e.errorCase(), StyleTTS2ErrorCase::noBucketAvailable);
    }
    EXPECT_TRUE(stages_.empty());

    // A cleanup while the first chunk runs: the next chunk finds no synthesiser.
    auto n = std::make_unique<StyleTTS2Manager>(std::nullopt, ml::ComputeUnits::cpuOnly);
    StyleTTS2Manager* raw = n.get();
    int runs = 0;
    n->setStageObserver([&](const std::string& stage, const auto&) {
        if (stage != "decoder_upsample") return;
        ++runs;
        raw->cleanup();
    });
    n->initialize();
    try {
        n->synthesize(text, reference_);
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_EQ(e.errorCase(), StyleTTS2ErrorCase::notInitialized);
    }
    EXPECT_EQ(runs, 1);
}

TEST_F(StyleTTS2ManagerTest, ReferenceAudioErrorsAndLexiconFallback) {
    auto m = manager();
    EXPECT_THROW(m->referenceMel(reference_), StyleTTS2Error);  // not initialised
    m->initialize();
    const auto mel = m->referenceMel(reference_);
    EXPECT_EQ(mel.frames, 12000 / 300 + 1);
    EXPECT_EQ(mel.mel.size(), std::size_t(80 * mel.frames));

    const fs::path junk = home.path() / "junk.wav";
    testing::writeFile(junk, "this is not audio at all");
    stages_.clear();
    try {
        m->synthesize("hello", junk);
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_EQ(e.errorCase(), StyleTTS2ErrorCase::unsupportedReferenceAudio);
        EXPECT_EQ(std::string(e.what()).rfind("StyleTTS2 reference audio could not be loaded: ", 0), 0u);
    }
    EXPECT_TRUE(stages_.empty());

    // A present but malformed lexicon: a warning, and every word goes to the G2P model.
    testing::writeFile(models() / "kokoro" / "us_lexicon_cache.json", "{not json");
    auto fallback = manager();
    fallback->initialize();
    bool warned = false;
    for (const auto& line : logged("StyleTTS2Manager"))
        warned = warned || (line.rfind("Lexicon cache load failed (", 0) == 0 &&
                            line.find("); falling back to G2P-only path") != std::string::npos);
    EXPECT_TRUE(warned);
    EXPECT_EQ(fallback->phonemize("hello"), "h\u0259");
    EXPECT_FALSE(fallback->synthesize("hello", reference_).empty());
}

// The reference mel of the manager reads its 24 kHz audio through the filterbank of 16 kHz: a
// 1500 Hz tone sits in FFT bin 128, which that filterbank takes for 1000 Hz.
TEST_F(StyleTTS2ManagerTest, TheReferenceMelReadsItsBinsAtTheFilterbanksRate) {
    std::vector<float> tone(12000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(2.0f * 3.14159265f * 1500.0f * static_cast<float>(i) / 24000.0f);
    const auto bytes = AudioWAV::data(tone, 24000, false);
    const fs::path file = home.path() / "tone.wav";
    testing::writeFile(file, std::string(bytes.begin(), bytes.end()));
    auto m = manager();
    m->initialize();
    const auto mel = m->referenceMel(file);
    ASSERT_EQ(mel.frames, 12000 / 300 + 1);
    const int mid = mel.frames / 2;
    int loudest = 0;
    for (int band = 1; band < 80; ++band)
        if (mel.mel[std::size_t(band * mel.frames + mid)] > mel.mel[std::size_t(loudest * mel.frames + mid)]) loudest = band;
    const float mel1000 = 2595.0f * std::log10(1.0f + 1000.0f / 700.0f);
    const float melMax = 2595.0f * std::log10(1.0f + 8000.0f / 700.0f);
    EXPECT_NEAR(loudest, static_cast<int>(std::lround(mel1000 / melMax * 81.0f)) - 1, 1);
}

// The factory hands back a ready manager; a recording without samples is refused by name, and a
// mel computed once speaks like the recording it came from.
TEST_F(StyleTTS2ManagerTest, AnEmptyRecordingIsRefusedAndAGivenMelSpeaksLikeItsRecording) {
    auto m = StyleTTS2Manager::downloadAndCreate(std::nullopt, ml::ComputeUnits::cpuOnly);
    EXPECT_TRUE(m->isAvailable());
    const fs::path empty = home.path() / "empty.wav";
    const auto bytes = AudioWAV::data(std::vector<float>{}, 24000, false);
    testing::writeFile(empty, std::string(bytes.begin(), bytes.end()));
    try {
        m->checkReferenceAudio(empty);
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_EQ(e.errorCase(), StyleTTS2ErrorCase::unsupportedReferenceAudio);
        EXPECT_STREQ(e.what(), "StyleTTS2 reference audio could not be loaded: reference audio at empty.wav holds no samples");
    }
    // Fewer samples than one hop still make one frame, which is a whole reference.
    const fs::path brief = home.path() / "brief.wav";
    testing::writeReferenceWav(brief, 200.0 / 24000.0);
    ASSERT_EQ(m->referenceMel(brief).frames, 1);
    EXPECT_FALSE(m->synthesize("hello", brief).empty());

    const std::vector<std::int32_t> ids{0, 50, 83};
    const auto mel = m->referenceMel(reference_);
    const auto fromMel = m->synthesize(ids, mel.mel, mel.frames, 0.3f, 0.7f, 7);
    EXPECT_FALSE(fromMel.empty());
    EXPECT_EQ(fromMel, m->synthesize(ids, reference_, 0.3f, 0.7f, 7));
    std::vector<float> shorter(mel.mel.begin(), mel.mel.begin() + 80);
    EXPECT_THROW(m->synthesize(ids, shorter, mel.frames, 0.3f, 0.7f, 7), StyleTTS2Error) << "the given mel is the one used";
}

// A missing reference recording is told by the check a command runs before it loads the models.
TEST_F(StyleTTS2ManagerTest, TheReferenceIsCheckedWithoutTheModels) {
    auto m = manager();
    try {
        m->checkReferenceAudio(home.path() / "missing.wav");
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_EQ(e.errorCase(), StyleTTS2ErrorCase::unsupportedReferenceAudio);
        EXPECT_NE(std::string(e.what()).find("missing.wav"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(m->checkReferenceAudio(reference_));
    EXPECT_FALSE(m->isAvailable());
    EXPECT_EQ(requestsFor("text_encoder_fp16.mlmodelc"), 0);
}

}  // namespace
}  // namespace ostrel
