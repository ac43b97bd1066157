#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/TTS/Kestril/Assets/KestrilModelStore.hpp"
#include "speech/TTS/Kestril/Assets/KestrilResourceDownloader.hpp"
#include "speech/TTS/Kestril/KestrilError.hpp"
#include "speech/TTS/Kestril/KestrilManager.hpp"
#include "speech/TTS/Kestril/KestrilSymbols.hpp"
#include "speech/TTS/Kestril/Pipeline/KestrilSynthesizer.hpp"
#include "speech/TTS/Shared/PhonemeChunker.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "speech/tests/TTS/Kestril/support/KestrilFixtures.hpp"
#include "speech/tests/TTS/StyleTTS2/support/StyleTTS2Fixtures.hpp"
#include "support/HubFixture.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace ml = platform::ml;

void publishFolder(testing::FakeHub& hub, const std::string& repo, const std::string& prefix, const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            hub.addFile(repo, prefix + fs::relative(entry.path(), folder).generic_string(), testing::readFile(entry.path()));
}

template <class F>
std::string errorOf(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// A phoneme string of n letters "a".
std::string letters(std::size_t n, const std::string& end) { return std::string(n, 'a') + end; }

class KestrilManagerTest : public testing::HubFixture {
protected:
    KestrilManagerTest() {
        testing::KestrilModelOptions o;
        o.mean = 0.0f;
        o.logSpread = 0.0f;  // the audio is the noise itself, so it shows the seed
        testing::writeKestrilModels(source_.path() / "micro", o);
        publishFolder(hub, "Brenvale/kestril-v2-coreml", "micro/", source_.path() / "micro");
    }
    void publishFrontEnd() {
        testing::writeKokoroAssets(source_.path() / "kokoro");
        publishFolder(hub, "Brenvale/kokoro-82m-coreml", "", source_.path() / "kokoro");
    }
    fs::path microFolder() const { return TtsCacheDirectory::ensure() / "Models" / "kestril-v2-coreml" / "micro"; }
    std::unique_ptr<KestrilManager> ready() {
        auto m = std::make_unique<KestrilManager>(KestrilVariant::micro, std::nullopt, ml::ComputeUnits::cpuOnly);
        m->initialize();
        return m;
    }
    // The chunk's audio as the synthesis component makes it on its own, at the manager's
    // default noise scale and speed.
    std::vector<float> chunkAudio(const std::string& chunk, std::uint64_t seed,
                                  const std::optional<fs::path>& directory = std::nullopt) {
        auto store = std::make_shared<KestrilModelStore>(KestrilVariant::micro, directory, ml::ComputeUnits::cpuOnly);
        store->loadIfNeeded();
        return KestrilSynthesizer(store, KestrilVariant::micro)
            .synthesize(KestrilSymbols::intersperse(KestrilSymbols::sequence(chunk)), 0.667f, 1.0f, seed);
    }
    static void append(std::vector<float>& to, const std::vector<float>& part) { to.insert(to.end(), part.begin(), part.end()); }

    ml::testing::TempFolder source_;
};

TEST_F(KestrilManagerTest, FailedFrontEndStillGivesAReadyManagerThatSpeaksIpa) {
    // The kokoro assets are not on the hub: the front end fails, the models do not.
    auto m = ready();
    EXPECT_TRUE(m->isAvailable());
    EXPECT_FALSE(m->hasLexicons());
    bool warned = false;
    for (const auto& line : logged("KestrilManager"))
        warned = warned || line.rfind("English frontend load failed (", 0) == 0;
    EXPECT_TRUE(warned);
    for (const auto& name : {"encoder.mlmodelc", "synthesizer_f2048.mlmodelc"})
        EXPECT_TRUE(fs::exists(microFolder() / name / "model.onnx")) << name;
    EXPECT_FALSE(m->synthesizeIpa("h\u0259lo\u028a", 7).empty());
    m->initialize();  // ready: nothing is retried
    EXPECT_TRUE(m->isAvailable());
}

TEST_F(KestrilManagerTest, FrontEndLoadsTheLexiconOfKestrilSymbols) {
    publishFrontEnd();
    auto m = ready();
    EXPECT_TRUE(m->hasLexicons());
    EXPECT_TRUE(loggedContains("KestrilManager", "Kestril micro ready \u2014 lexicon 3 entries, compute cpuOnly"));
    EXPECT_EQ(m->phonemize("hello world"), "h\u0259lo\u028a w\u025cld");
    EXPECT_FALSE(m->synthesize("hello world", 1).empty());
}

TEST_F(KestrilManagerTest, DownloadAndCreateGivesAReadyManagerOverTheCallersFolder) {
    publishFrontEnd();
    ml::testing::TempFolder named;
    auto m = KestrilManager::downloadAndCreate(KestrilVariant::micro, named.path(), ml::ComputeUnits::cpuOnly);
    EXPECT_TRUE(m->isAvailable());
    EXPECT_TRUE(m->hasLexicons());
    EXPECT_TRUE(fs::exists(named.path() / "kestril-v2-coreml" / "micro" / "encoder.mlmodelc" / "model.onnx"));
    EXPECT_TRUE(fs::exists(named.path() / "kokoro" / "g2p_vocab.json"));
    EXPECT_FALSE(fs::exists(microFolder()));
    // A word the lexicon lacks goes to the grapheme-to-phoneme model fetched into that folder.
    EXPECT_EQ(m->phonemize("ab"), "h\u0259");
    // The default noise scale and speed.
    EXPECT_EQ(m->synthesizeIpa("h\u0259lo\u028a", 7), chunkAudio("h\u0259lo\u028a", 7, named.path()));
    HFClient::setOfflineMode(true);
    ml::testing::TempFolder empty;
    EXPECT_EQ(errorOf([&] { KestrilManager::downloadAndCreate(KestrilVariant::micro, empty.path(), ml::ComputeUnits::cpuOnly); })
                  .rfind("Kestril model download failed: ", 0),
              0u);
    HFClient::setOfflineMode(false);
}

TEST_F(KestrilManagerTest, CachedModelsAreFoundAndAMissingBucketFetchesAgain) {
    ready();
    const int first = hub.countRequests("encoder.mlmodelc");
    EXPECT_GT(first, 0);
    KestrilResourceDownloader::ensureModels(KestrilVariant::micro);
    EXPECT_EQ(hub.countRequests("encoder.mlmodelc"), first);
    EXPECT_TRUE(loggedContains("KestrilResourceDownloader",
                               "Kestril micro models found in cache at " + microFolder().string()));
    fs::remove_all(microFolder() / "synthesizer_f640.mlmodelc");
    KestrilResourceDownloader::ensureModels(KestrilVariant::micro);
    EXPECT_TRUE(fs::exists(microFolder() / "synthesizer_f640.mlmodelc" / "model.onnx"));
    // A loadable bundle without the compiled-model marker is complete as it stands.
    fs::remove(microFolder() / "synthesizer_f512.mlmodelc" / "coremldata.bin");
    const int before = hub.countRequests("/resolve/");
    KestrilResourceDownloader::ensureModels(KestrilVariant::micro);
    EXPECT_EQ(hub.countRequests("/resolve/"), before);
    // A half-written bundle (its model file gone) counts as missing, and is filled in.
    fs::remove(microFolder() / "synthesizer_f512.mlmodelc" / "model.onnx");
    KestrilResourceDownloader::ensureModels(KestrilVariant::micro);
    EXPECT_TRUE(fs::exists(microFolder() / "synthesizer_f512.mlmodelc" / "model.onnx"));
    fs::remove_all(microFolder() / "synthesizer_f640.mlmodelc");
    HFClient::setOfflineMode(true);
    EXPECT_EQ(errorOf([] { KestrilResourceDownloader::ensureModels(KestrilVariant::micro); }).rfind(
                  "Kestril model download failed: ", 0),
              0u);
    HFClient::setOfflineMode(false);
}

TEST_F(KestrilManagerTest, ABundleTheDownloadLeavesIncompleteIsFetchedAfreshOnlyInTheHomeCache) {
    // A transfer that never finished left its part file in one bundle. Every published file is
    // present, so the download fetches nothing and the bundle stays incomplete.
    ready();
    const auto strayIn = [](const fs::path& folder) {
        const fs::path stray = folder / "synthesizer_f640.mlmodelc" / "weights.bin.partial";
        std::ofstream(stray, std::ios::binary) << "half";
        return stray;
    };
    const fs::path homeStray = strayIn(microFolder());
    hub.clearRequests();
    EXPECT_EQ(KestrilResourceDownloader::ensureModels(KestrilVariant::micro), microFolder());
    // In the home cache that bundle, and only that one, is fetched afresh and swapped in whole.
    EXPECT_FALSE(fs::exists(homeStray));
    EXPECT_TRUE(fs::exists(microFolder() / "synthesizer_f640.mlmodelc" / "model.onnx"));
    EXPECT_TRUE(ModelCache::incompleteFiles(microFolder(), ModelNames::Kestril::requiredModels()).empty());
    EXPECT_GT(hub.countRequests("/resolve/main/micro/synthesizer_f640.mlmodelc/model.onnx"), 0);
    EXPECT_EQ(hub.countRequests("/resolve/main/micro/synthesizer_f512.mlmodelc/"), 0);
    EXPECT_EQ(hub.countRequests("/resolve/main/micro/encoder.mlmodelc/"), 0);

    // A folder the caller named is left as it is, and the download fails naming the bundle.
    ml::testing::TempFolder named;
    const fs::path namedMicro = KestrilResourceDownloader::ensureModels(KestrilVariant::micro, named.path());
    const fs::path namedStray = strayIn(namedMicro);
    EXPECT_EQ(errorOf([&] { KestrilResourceDownloader::ensureModels(KestrilVariant::micro, named.path()); }),
              "Kestril model download failed: incomplete after download: synthesizer_f640.mlmodelc");
    EXPECT_TRUE(fs::exists(namedStray));
}

TEST_F(KestrilManagerTest, ChunksAreJoinedWithThePauseOfTheirPunctuationAndSeedsCountUp) {
    auto m = ready();
    const std::string ipa = letters(200, "?") + " " + letters(100, ".");
    const auto chunks = PhonemeChunker::chunk(ipa, 240);
    ASSERT_EQ(chunks.size(), 2u);
    std::vector<float> expected = chunkAudio(chunks[0], 7);
    expected.insert(expected.end(), 6720, 0.0f);
    append(expected, chunkAudio(chunks[1], 8));
    EXPECT_EQ(m->synthesizeIpa(ipa, 7), expected);
}

TEST_F(KestrilManagerTest, ChunksHoldAtMost240PhonemeCharacters) {
    auto m = ready();
    // The comma is the 241st character: a chunk of 240 ends before it, one of 241 would take it.
    const std::string ipa = letters(240, ",") + " " + letters(20, ".");
    const auto chunks = PhonemeChunker::chunk(ipa, 240);
    ASSERT_NE(chunks, PhonemeChunker::chunk(ipa, 241));
    std::vector<float> expected;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        append(expected, chunkAudio(chunks[i], 7 + i));
        if (i + 1 < chunks.size()) expected.insert(expected.end(), KestrilManager::pauseSamples(chunks[i]), 0.0f);
    }
    EXPECT_EQ(m->synthesizeIpa(ipa, 7), expected);
}

TEST_F(KestrilManagerTest, TheSeedWrapsAroundAfterTheLargest) {
    auto m = ready();
    const std::string ipa = letters(200, ",") + " " + letters(200, ";") + " " + letters(50, "");
    const auto chunks = PhonemeChunker::chunk(ipa, 240);
    ASSERT_EQ(chunks.size(), 3u);
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::vector<float> expected = chunkAudio(chunks[0], max);
    expected.insert(expected.end(), 2160, 0.0f);
    append(expected, chunkAudio(chunks[1], 0));
    expected.insert(expected.end(), 3840, 0.0f);
    append(expected, chunkAudio(chunks[2], 1));
    EXPECT_EQ(m->synthesizeIpa(ipa, max), expected);
}

TEST_F(KestrilManagerTest, InputsWithNothingToSpeakAndCallsOutsideTheReadyState) {
    KestrilManager idle(KestrilVariant::micro, std::nullopt, ml::ComputeUnits::cpuOnly);
    const std::string notInitialized = "Kestril backend is not initialized; call initialize() first.";
    EXPECT_EQ(errorOf([&] { idle.synthesizeIpa("a", 1); }), notInitialized);
    EXPECT_EQ(errorOf([&] { idle.synthesize("hello", 1); }), notInitialized);

    auto m = ready();
    EXPECT_EQ(errorOf([&] { m->synthesizeIpa("", 1); }),
              "Kestril input processing failed: no speakable phonemes in input");
    EXPECT_EQ(errorOf([&] { m->synthesizeIpa("123456", 1); }),
              "Kestril input processing failed: synthesis produced no audio");
    m->cleanup();
    EXPECT_FALSE(m->isAvailable());
    EXPECT_EQ(errorOf([&] { m->synthesizeIpa("a", 1); }), notInitialized);
    m->initialize();
    EXPECT_TRUE(m->isAvailable());
}

TEST(KestrilPauseTest, PauseFollowsTheLastMarkOfTheChunk) {
    const std::vector<std::pair<std::string, int>> cases{
        {"a?", 6720}, {"a!", 5760}, {"a. ", 5280}, {"a.\t\u00A0", 5280}, {"a;", 3840}, {"a:", 3120},
        {"a,", 2160}, {"a", 1920},  {"a\u2026", 1920}, {"a\u2014", 1920}, {"  ", 1920}, {"a.\n", 1920},
    };
    for (const auto& [chunk, samples] : cases) EXPECT_EQ(KestrilManager::pauseSamples(chunk), samples) << chunk;
}

}  // namespace
}  // namespace ostrel
