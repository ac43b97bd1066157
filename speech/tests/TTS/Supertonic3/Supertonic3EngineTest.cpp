#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "speech/TTS/Supertonic3/Assets/Supertonic3ModelStore.hpp"
#include "speech/TTS/Supertonic3/Assets/Supertonic3ResourceDownloader.hpp"
#include "speech/TTS/Supertonic3/Pipeline/Synthesize/Supertonic3LatentSampler.hpp"
#include "speech/TTS/Supertonic3/Pipeline/Synthesize/Supertonic3Synthesizer.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Error.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Manager.hpp"
#include "speech/tests/TTS/Supertonic3/support/Supertonic3Fixtures.hpp"
#include "support/HubFixture.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace ml = platform::ml;
using VE = Supertonic3VectorEstimator;

template <class F>
std::string errorOf(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// u = 0.5 for every draw: each noise value is cos(pi) x sqrt(2 ln 2).
Supertonic3LatentSampler::UniformSource half() {
    return [] { return 0.5f; };
}
const float kNoise = std::cos(6.283185f * 0.5f) * std::sqrt(-2.0f * std::log(0.5f));

class Supertonic3EngineTest : public testing::HubFixture {
protected:
    void publish(const testing::Supertonic3ModelOptions& o = {}) {
        testing::writeSupertonic3Repo(source_.path() / "repo", o);
        for (const auto& entry : fs::recursive_directory_iterator(source_.path() / "repo"))
            if (entry.is_regular_file())
                hub.addFile("Brenvale/supertonic-3-coreml",
                            fs::relative(entry.path(), source_.path() / "repo").generic_string(),
                            testing::readFile(entry.path()));
    }
    fs::path repoDir() const { return TtsCacheDirectory::ensure() / "Models" / "supertonic-3"; }
    std::unique_ptr<Supertonic3Manager> ready(VE ve = VE::defaultValue()) {
        auto m = std::make_unique<Supertonic3Manager>(std::nullopt, ml::ComputeUnits::cpuOnly, ve);
        m->setRandomSource(half());
        m->initialize();
        return m;
    }
    Supertonic3VoiceStyle voice() { return Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice::m1, std::nullopt); }

    ml::testing::TempFolder source_;
};

TEST_F(Supertonic3EngineTest, AssetsAreFetchedOnceAndAMissingBucketFetchesAgain) {
    publish();
    const auto folder = Supertonic3ResourceDownloader::ensureModels(std::nullopt, std::string("ane-int4"));
    EXPECT_EQ(folder, repoDir());
    EXPECT_TRUE(fs::exists(folder / "VectorEstimatorVariants/VectorEstimator_L512_int4.mlmodelc/model.onnx"));
    EXPECT_FALSE(fs::exists(folder / "VectorEstimatorVariants/VectorEstimator_L512_int8.mlmodelc"));
    const int requests = hub.countRequests("/resolve/");
    Supertonic3ResourceDownloader::ensureModels(std::nullopt, std::string("ane-int4"));
    EXPECT_EQ(hub.countRequests("/resolve/"), requests);
    EXPECT_TRUE(loggedContains("Supertonic3ResourceDownloader", "Supertonic-3 assets found in cache at " + folder.string()));
    fs::remove_all(folder / "VectorEstimatorVariants/VectorEstimator_L512_int4.mlmodelc");
    Supertonic3ResourceDownloader::ensureModels(std::nullopt, std::string("ane-int4"));
    EXPECT_TRUE(fs::exists(folder / "VectorEstimatorVariants/VectorEstimator_L512_int4.mlmodelc/model.onnx"));
    // A loadable bundle without the compiled-model marker is complete as it stands.
    fs::remove(folder / "Vocoder.mlmodelc" / "coremldata.bin");
    const int before = hub.countRequests("/resolve/");
    Supertonic3ResourceDownloader::ensureModels(std::nullopt, std::string("ane-int4"));
    EXPECT_EQ(hub.countRequests("/resolve/"), before);
    EXPECT_TRUE(fs::exists(folder / "Vocoder.mlmodelc" / "model.onnx"));
    // Present but half-written (no model file) counts as missing, and is filled in.
    fs::remove(folder / "Vocoder.mlmodelc" / "model.onnx");
    Supertonic3ResourceDownloader::ensureModels(std::nullopt, std::string("ane-int4"));
    EXPECT_TRUE(fs::exists(folder / "Vocoder.mlmodelc" / "model.onnx"));
    fs::remove_all(folder / "Vocoder.mlmodelc");
    HFClient::setOfflineMode(true);
    EXPECT_EQ(errorOf([] { Supertonic3ResourceDownloader::ensureModels(std::nullopt, std::string("ane-int4")); })
                  .rfind("Supertonic3 download failed: ", 0),
              0u);
    HFClient::setOfflineMode(false);
}

TEST_F(Supertonic3EngineTest, VoiceStylesComeOneAtATime) {
    publish();
    const auto f3 = Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::f3, std::nullopt);
    EXPECT_EQ(f3, repoDir() / "voice_styles" / "F3.json");
    EXPECT_TRUE(fs::exists(f3));
    EXPECT_FALSE(fs::exists(repoDir() / "voice_styles" / "F2.json"));
    Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::f3, std::nullopt);
    EXPECT_TRUE(loggedContains("Supertonic3ResourceDownloader", "Supertonic-3 voice F3 found in cache"));
    EXPECT_EQ(Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice::f3, std::nullopt).name, "F3");

    testing::writeVoiceStyle(repoDir() / "voice_styles" / "M2.json", 16);
    EXPECT_EQ(errorOf([] { Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice::m2, std::nullopt); }),
              "Supertonic3 voice style style_dp shape mismatch: expected [1, 8, 16], got [1, 16, 16]");
}

TEST_F(Supertonic3EngineTest, AVoiceTheHubDoesNotHoldIsReported) {
    testing::writeVoiceStyle(source_.path() / "F1.json");
    hub.addFile("Brenvale/supertonic-3-coreml", "voice_styles/F1.json", testing::readFile(source_.path() / "F1.json"));
    EXPECT_EQ(errorOf([] { Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::f3, std::nullopt); }),
              "Supertonic3 download failed: voice F3 missing after download");
    EXPECT_FALSE(fs::exists(repoDir() / "voice_styles" / "F1.json"));  // only the asked-for voice is fetched
}

TEST_F(Supertonic3EngineTest, StoreBucketsAndConfiguration) {
    testing::Supertonic3ModelOptions o;
    o.ttsJson = "not json";
    publish(o);
    Supertonic3ModelStore store(std::nullopt, ml::ComputeUnits::cpuOnly, VE::aneBucketed(Supertonic3Quantization::int4));
    EXPECT_EQ(errorOf([&] { store.textEncoder(); }), "Supertonic3 manager has not been initialized. Call initialize() first.");
    store.loadIfNeeded();
    EXPECT_EQ(store.config(), Supertonic3Config::defaults());
    int warnings = 0;
    for (const auto& line : logged("Supertonic3ModelStore")) warnings += line.rfind("Failed to decode tts.json (", 0) == 0;
    EXPECT_EQ(warnings, 1);
    const std::vector<std::pair<int, int>> buckets{{0, 128}, {128, 128}, {129, 256}, {512, 512}};
    for (const auto& [length, bucket] : buckets) EXPECT_EQ(store.vectorEstimator(length).paddedLength, bucket) << length;
    EXPECT_EQ(errorOf([&] { store.vectorEstimator(513); }),
              "Supertonic3 vector_estimator inference failed: latent length 513 exceeds largest ANE bucket 512; use a "
              "dynamic VectorEstimator");
    store.unload();
    EXPECT_EQ(store.repoDir(), repoDir());
    EXPECT_EQ(errorOf([&] { store.textEncoder(); }), "Supertonic3 manager has not been initialized. Call initialize() first.");

    EXPECT_EQ(Supertonic3ModelStore::estimatorUnits(VE::dynamic(Supertonic3Quantization::int6), ml::ComputeUnits::all),
              ml::ComputeUnits::cpuAndGPU);
    EXPECT_EQ(Supertonic3ModelStore::estimatorUnits(VE::aneBucketed(Supertonic3Quantization::int8), ml::ComputeUnits::cpuOnly),
              ml::ComputeUnits::cpuOnly);
    Supertonic3ModelStore dynamic(std::nullopt, ml::ComputeUnits::cpuOnly, VE::fp16Dynamic());
    dynamic.loadIfNeeded();
    EXPECT_EQ(dynamic.vectorEstimator(40).paddedLength, 40);
}

TEST_F(Supertonic3EngineTest, LatentLengthsFollowTheDuration) {
    const std::vector<std::pair<float, int>> cases{{0.05f, 1}, {1.0f, 15}, {2.0f, 29}, {10.0f, 144}};
    for (const auto& [seconds, length] : cases) {
        const auto l = Supertonic3LatentSampler::sampleNoisyLatent({seconds}, 44100, 512, 6, 24, half());
        EXPECT_EQ(l.length, length) << seconds;
        EXPECT_EQ(l.channels, 144);
        EXPECT_EQ(l.noisyLatent.size(), std::size_t(144 * length));
        EXPECT_FLOAT_EQ(l.noisyLatent.front(), kNoise);
    }
    EXPECT_EQ(Supertonic3LatentSampler::sampleNoisyLatent({}, 44100, 512, 6, 24, half()).length, 0);
    // A first draw of 0.0001 or less is taken as 0.0001; the second draw 0 gives cos 0 = 1.
    const std::vector<std::pair<float, float>> small{{0.0f, 4.291932f}, {0.0001f, 4.291932f}, {0.00011f, 4.269667f}};
    for (const auto& [u1, z] : small) {
        Supertonic3LatentSampler::UniformSource draws = [u1 = u1, n = 0]() mutable { return n++ % 2 ? 0.0f : u1; };
        const auto l = Supertonic3LatentSampler::sampleNoisyLatent({0.05f}, 44100, 512, 6, 24, draws);
        EXPECT_NEAR(l.noisyLatent.front(), z, 1e-4f) << u1;
        EXPECT_NEAR(l.noisyLatent.back(), z, 1e-4f) << u1;
    }
    // A batch is as long as its longest row; a shorter row is masked and holds no noise past its end.
    const auto batch = Supertonic3LatentSampler::sampleNoisyLatent({0.1f, 0.05f}, 100, 1, 1, 2, half());
    ASSERT_EQ(batch.length, 10);
    ASSERT_EQ(batch.noisyLatent.size(), 2u * 2u * 10u);
    for (std::size_t b = 0; b < 2; ++b)
        for (std::size_t t = 0; t < 10; ++t) {
            const bool inside = b == 0 || t < 5;
            EXPECT_EQ(batch.latentMask[b * 10 + t], inside ? 1.0f : 0.0f) << b << " " << t;
            for (std::size_t c = 0; c < 2; ++c)
                EXPECT_EQ(batch.noisyLatent[(b * 2 + c) * 10 + t], inside ? kNoise : 0.0f) << b << " " << c << " " << t;
        }
    // A row of no duration holds no noise at all, not even in its first frame.
    const auto empty = Supertonic3LatentSampler::sampleNoisyLatent({0.1f, 0.0f}, 100, 1, 1, 1, half());
    ASSERT_EQ(empty.length, 10);
    for (std::size_t t = 0; t < 10; ++t) {
        EXPECT_EQ(empty.noisyLatent[10 + t], 0.0f) << t;
        EXPECT_EQ(empty.latentMask[10 + t], 0.0f) << t;
    }
    const std::vector<std::tuple<float, float, float>> speeds{
        {1.0f, 1.0f, 1.0f}, {0.01f, 1.0f, 0.05f}, {1.0f, 2.0f, 0.5f}, {1.0f, 0.0f, 20.0f}, {1.0f, -3.0f, 20.0f}, {1.0f, 0.05f, 20.0f}};
    for (const auto& [d, speed, expected] : speeds)
        EXPECT_FLOAT_EQ(Supertonic3Synthesizer::scaledDuration(d, speed), expected) << d << " " << speed;
    EXPECT_FLOAT_EQ(Supertonic3Synthesizer::scaledDuration(NAN, 1.0f), 0.05f);
}

TEST_F(Supertonic3EngineTest, InferencePadsToTheBucketCropsAndTrims) {
    publish();
    auto store = std::make_shared<Supertonic3ModelStore>(std::nullopt, ml::ComputeUnits::cpuOnly, VE::defaultValue());
    store->loadIfNeeded();
    std::vector<std::int64_t> indexer(0x3000);
    for (std::size_t i = 0; i < indexer.size(); ++i) indexer[i] = std::int64_t(i);
    Supertonic3Synthesizer synth(store, Supertonic3UnicodeProcessor(indexer), half());
    const auto style = voice();
    // 1.0 s: 15 latent frames padded to 128; the vocoder sees 144 x 15 values 30 times over. Three
    // steps move the noise by 1/3 + 2/3 + 3/3.
    const auto r = synth.infer("Hello world", "en", style, 3, 1.0f);
    EXPECT_FLOAT_EQ(r.duration, 1.0f);
    ASSERT_EQ(r.samples.size(), 44100u);  // 64,800 cut to the predicted length
    for (std::size_t i : {std::size_t(0), std::size_t(2159), std::size_t(44099)})
        EXPECT_NEAR(r.samples[i], kNoise + 2.0f, 1e-5f) << i;
    // Twice the speed: half the duration, so 8 latent frames and half the samples.
    const auto fast = synth.infer("Hello world", "en", style, 1, 2.0f);
    EXPECT_FLOAT_EQ(fast.duration, 0.5f);
    EXPECT_EQ(fast.samples.size(), 22050u);
    const auto none = synth.infer("Hello world", "en", style, 0, 1.0f);
    EXPECT_FLOAT_EQ(none.samples[0], kNoise);  // no step: the noise itself
    // The duration follows the voice's duration style: one value 0.1 above the fixture voice's adds a second.
    auto slowVoice = style;
    slowVoice.dpValues[127] = 0.3f;
    const auto slow = synth.infer("Hello world", "en", slowVoice, 1, 1.0f);
    EXPECT_NEAR(slow.duration, 2.0f, 1e-5f);
    EXPECT_EQ(slow.samples.size(), 88200u);

    auto badStyle = style;
    badStyle.ttlValues.pop_back();
    EXPECT_EQ(errorOf([&] { synth.infer("Hello", "en", badStyle, 1, 1.0f); }).rfind(
                  "Supertonic3 tensor tensor shape mismatch: expected [1, 50, 256], got len=12799 (", 0),
              0u);
    store->unload();
    EXPECT_EQ(errorOf([&] { synth.infer("Hello", "en", style, 1, 1.0f); }),
              "Supertonic3 manager has not been initialized. Call initialize() first.");
}

// Draws that differ value by value, so a latent read or written at a wrong offset shows.
Supertonic3LatentSampler::UniformSource counting() {
    auto n = std::make_shared<int>(0);
    return [n] { return float(++*n % 97 + 1) / 99.0f; };
}

TEST_F(Supertonic3EngineTest, EveryLatentValueIsMovedInPlaceAndCroppedBack) {
    publish();
    auto store = std::make_shared<Supertonic3ModelStore>(std::nullopt, ml::ComputeUnits::cpuOnly, VE::defaultValue());
    store->loadIfNeeded();
    std::vector<std::int64_t> indexer(0x3000);
    for (std::size_t i = 0; i < indexer.size(); ++i) indexer[i] = std::int64_t(i);
    Supertonic3Synthesizer synth(store, Supertonic3UnicodeProcessor(indexer), counting());
    const auto r = synth.infer("Hello world", "en", voice(), 2, 1.0f);
    // The same draws, in the sampler's order: 144 channels of 15 frames, padded to 128 and back.
    const auto latent = Supertonic3LatentSampler::sampleNoisyLatent({1.0f}, 44100, 512, 6, 24, counting());
    ASSERT_EQ(latent.noisyLatent.size(), 144u * 15u);
    ASSERT_EQ(r.samples.size(), 44100u);
    for (std::size_t i = 0; i < r.samples.size(); i += 97)
        ASSERT_NEAR(r.samples[i], latent.noisyLatent[i % 2160] + 0.5f + 1.0f, 1e-5f) << i;
}

// A duration predictor that gives no value: the duration is 0, so the vocoder's output is not cut.
TEST_F(Supertonic3EngineTest, NoPredictedDurationReturnsTheVocoderOutputWhole) {
    testing::Supertonic3ModelOptions o;
    o.noDuration = true;
    o.vocoderTail = 30000;
    const fs::path root = source_.path() / "noDuration";
    testing::writeSupertonic3Repo(root / "supertonic-3", o);
    auto store = std::make_shared<Supertonic3ModelStore>(root, ml::ComputeUnits::cpuOnly, VE::defaultValue());
    store->loadIfNeeded();
    std::vector<std::int64_t> indexer(0x3000);
    for (std::size_t i = 0; i < indexer.size(); ++i) indexer[i] = std::int64_t(i);
    Supertonic3Synthesizer synth(store, Supertonic3UnicodeProcessor(indexer), half());
    const auto r = synth.infer("Hello world", "en", Supertonic3VoiceStyle::load(root / "supertonic-3" / "voice_styles" / "M1.json"), 2, 1.0f);
    EXPECT_EQ(r.duration, 0.0f);
    ASSERT_EQ(r.samples.size(), 30000u);
    EXPECT_EQ(r.samples.front(), 0.25f);
    EXPECT_EQ(r.samples.back(), 0.25f);
}

TEST_F(Supertonic3EngineTest, ShortVocoderOutputIsReturnedWhole) {
    testing::Supertonic3ModelOptions o;
    o.vocoderRepeat = 1;
    publish(o);
    auto m = ready(VE::dynamic(Supertonic3Quantization::int8));
    const auto r = m->synthesize("Hi.", "en", voice(), 2, 1.0f);
    EXPECT_EQ(r.samples.size(), 144u * 15u);
    EXPECT_FLOAT_EQ(r.duration, 1.0f);
}

// Vocoder samples that cannot be sound are refused naming the vocoder; only the kept ones count.
TEST_F(Supertonic3EngineTest, VocoderAudioThatIsNotFiniteMissingOrIntegerIsRefused) {
    const std::string advice = "; the model files are damaged or of another version. Download the model again.";
    const struct {
        testing::AudioLie lie;
        std::string error;
    } cases[] = {
        {testing::AudioLie::notFinite,
         "The model Supertonic-3 vocoder returned 44100 of 44100 audio samples that are not finite numbers" + advice},
        {testing::AudioLie::empty, "The model Supertonic-3 vocoder returned no audio" + advice},
        {testing::AudioLie::integers,
         "The model Supertonic-3 vocoder returned its output \"wav\" as int32 values, not audio samples" + advice},
    };
    for (const auto& c : cases) {
        testing::Supertonic3ModelOptions o;
        o.vocoderLie = c.lie;
        publish(o);
        fs::remove_all(repoDir());  // fetched again with this vocoder
        auto m = ready();
        EXPECT_EQ(errorOf([&] { m->synthesize("Hi.", "en", voice(), 2, 1.0f); }), c.error);
    }
}

TEST_F(Supertonic3EngineTest, ChunksAreJoinedWithTheSilence) {
    publish();
    auto m = ready();
    const std::string text =
        "Aaaaa aaaaa aaaaa aaaaa aaaa. Bbbbb bbbbb bbbbb bbbbb bbbb. Ccccc ccccc ccccc ccccc cccc.";
    const auto r = m->synthesize(text, "en", voice(), 1, 1.0f, 0.05f);
    ASSERT_EQ(r.samples.size(), 44100u + 2205u + 44100u);
    EXPECT_FLOAT_EQ(r.samples[44099], kNoise + 1.0f);
    for (std::size_t i = 44100; i < 46305; ++i) ASSERT_EQ(r.samples[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(r.samples[46305], kNoise + 1.0f);
    EXPECT_FLOAT_EQ(r.duration, 1.0f + (1.0f + 0.05f));

    // 70 characters are one chunk, 71 two.
    const std::string seventy = std::string(34, 'a') + ". " + std::string(33, 'b') + ".";
    ASSERT_EQ(seventy.size(), 70u);
    EXPECT_EQ(m->synthesize(seventy, "en", voice(), 1, 1.0f, 0.05f).samples.size(), 44100u);
    EXPECT_EQ(m->synthesize(seventy + "b", "en", voice(), 1, 1.0f, 0.05f).samples.size(), 44100u + 2205u + 44100u);
    const auto single = m->synthesize("One chunk.", "en", voice(), 1, 1.0f, 0.05f);
    EXPECT_EQ(single.samples.size(), 44100u);
    EXPECT_FLOAT_EQ(single.duration, 1.0f);
    // Korean and Japanese chunk at 57 characters: 59 of them make two chunks, one in English.
    std::string korean;
    for (int w = 0; w < 20; ++w) korean += std::string(w ? " " : "") + "\uD55C\uAD6D";
    ASSERT_EQ(korean.size(), 20u * 6u + 19u);
    EXPECT_EQ(m->synthesize(korean, "ko", voice(), 1, 1.0f, 0.05f).samples.size(), 44100u + 2205u + 44100u);
    EXPECT_EQ(m->synthesize(korean, "en", voice(), 1, 1.0f, 0.05f).samples.size(), 44100u);
    const auto noGap = m->synthesize(text, "en", voice(), 1, 1.0f, -0.5f);
    EXPECT_EQ(noGap.samples.size(), 88200u);
    EXPECT_FLOAT_EQ(noGap.duration, 1.0f + (1.0f - 0.5f));
}

TEST_F(Supertonic3EngineTest, ManagerStatesAndInputErrors) {
    publish();
    Supertonic3Manager idle(std::nullopt, ml::ComputeUnits::cpuOnly);
    const std::string notInitialized = "Supertonic3 manager has not been initialized. Call initialize() first.";
    const auto style = voice();
    EXPECT_EQ(errorOf([&] { idle.synthesize("Hello", "en", style); }), notInitialized);
    auto m = ready();
    EXPECT_TRUE(m->isAvailable());
    EXPECT_EQ(errorOf([&] { m->synthesize("   ", "en", style); }), "Supertonic3 received empty text after normalization.");
    EXPECT_EQ(errorOf([&] { m->synthesize("Hello", "KO", style); }).rfind("Supertonic3 unsupported language 'KO'.", 0), 0u);
    m->cleanup();
    EXPECT_FALSE(m->isAvailable());
    EXPECT_EQ(errorOf([&] { m->synthesize("Hello", "en", style); }), notInitialized);
    m->initialize();
    EXPECT_TRUE(m->isAvailable());
}

TEST_F(Supertonic3EngineTest, ABundleTheDownloadLeavesIncompleteIsFetchedAfreshOnlyInTheHomeCache) {
    publish();
    const std::optional<std::string> ve = std::string("ane-int4");
    const auto folder = Supertonic3ResourceDownloader::ensureModels(std::nullopt, ve);
    // A transfer that never finished left its part file in one bundle; every published file is
    // present, so the download fetches nothing and the bundle stays incomplete.
    const auto strayIn = [](const fs::path& f) {
        const fs::path stray = f / "Vocoder.mlmodelc" / "weights.bin.partial";
        std::ofstream(stray, std::ios::binary) << "half";
        return stray;
    };
    const fs::path homeStray = strayIn(folder);
    hub.clearRequests();
    EXPECT_EQ(Supertonic3ResourceDownloader::ensureModels(std::nullopt, ve), folder);
    EXPECT_FALSE(fs::exists(homeStray));
    EXPECT_TRUE(fs::exists(folder / "Vocoder.mlmodelc" / "model.onnx"));
    EXPECT_GT(hub.countRequests("/resolve/main/Vocoder.mlmodelc/model.onnx"), 0);
    EXPECT_EQ(hub.countRequests("/resolve/main/VectorEstimatorVariants/"), 0);
    EXPECT_EQ(hub.countRequests("/resolve/main/TextEncoder"), 0);

    // A folder the caller named is left as it is, and the download fails naming the bundle.
    ml::testing::TempFolder named;
    const auto namedFolder = Supertonic3ResourceDownloader::ensureModels(named.path(), ve);
    const fs::path namedStray = strayIn(namedFolder);
    EXPECT_EQ(errorOf([&] { Supertonic3ResourceDownloader::ensureModels(named.path(), ve); }),
              "Supertonic3 download failed: incomplete after download: Vocoder.mlmodelc");
    EXPECT_TRUE(fs::exists(namedStray));
}

TEST_F(Supertonic3EngineTest, DownloadAndCreateAndTheSampleRateOfTheLoadedConfiguration) {
    testing::Supertonic3ModelOptions o;
    o.ttsJson = R"({"ae":{"sample_rate":22050,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})";
    testing::writeSupertonic3Repo(source_.path() / "custom" / "supertonic-3", o);
    Supertonic3Manager idle(source_.path() / "custom", ml::ComputeUnits::cpuOnly);
    EXPECT_EQ(idle.sampleRate(), 44100);
    const auto m = Supertonic3Manager::downloadAndCreate(source_.path() / "custom", ml::ComputeUnits::cpuOnly,
                                                         Supertonic3VectorEstimator::defaultValue());
    EXPECT_TRUE(m->isAvailable());
    EXPECT_EQ(m->sampleRate(), 22050);
    EXPECT_TRUE(hub.requests().empty());
}

// The loaded tts.json sizes the latent (frames of base_chunk_size x chunk_compress_factor samples,
// latent_dim x chunk_compress_factor channels), the trim and the gap between chunks.
TEST_F(Supertonic3EngineTest, TheLoadedConfigurationSizesTheLatentTrimAndGap) {
    const auto config = [](int rate, int base, int compress, int dim) {
        return "{\"ae\":{\"sample_rate\":" + std::to_string(rate) + ",\"base_chunk_size\":" + std::to_string(base) +
               "},\"ttl\":{\"chunk_compress_factor\":" + std::to_string(compress) +
               ",\"latent_dim\":" + std::to_string(dim) + "}}";
    };
    const std::string twoChunks =
        "Aaaaa aaaaa aaaaa aaaaa aaaa. Bbbbb bbbbb bbbbb bbbbb bbbb. Ccccc ccccc ccccc ccccc cccc.";
    const struct {
        std::string json;
        int vocoderRepeat;
        std::string text;
        std::size_t samples;
    } cases[] = {
        {config(22050, 512, 6, 24), 30, "Hi.", 22050u},                           // cut to 1 s at 22,050 Hz
        {config(22050, 512, 6, 24), 30, twoChunks, 22050u + 1102u + 22050u},      // a gap of 0.05 s at that rate
        {config(22050, 512, 6, 24), 1, "Hi.", 144u * 8u},                         // 22,050 / 3,072 → 8 frames
        {config(44100, 256, 6, 24), 1, "Hi.", 144u * 29u},                        // 44,100 / 1,536 → 29 frames
        {config(44100, 512, 8, 18), 1, "Hi.", 144u * 11u},                        // 44,100 / 4,096 → 11 frames
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        testing::Supertonic3ModelOptions o;
        o.ttsJson = cases[i].json;
        o.vocoderRepeat = cases[i].vocoderRepeat;
        const fs::path root = source_.path() / ("config" + std::to_string(i));
        testing::writeSupertonic3Repo(root / "supertonic-3", o);
        Supertonic3Manager m(root, ml::ComputeUnits::cpuOnly);
        m.setRandomSource(half());
        m.initialize();
        const auto style = Supertonic3VoiceStyle::load(root / "supertonic-3" / "voice_styles" / "M1.json");
        const auto r = m.synthesize(cases[i].text, "en", style, 1, 1.0f, 0.05f);
        EXPECT_EQ(r.samples.size(), cases[i].samples) << cases[i].json;
        EXPECT_FLOAT_EQ(r.samples.front(), kNoise + 1.0f) << cases[i].json;
    }
}

// Every file under a folder with its bytes: a refused load must leave the model folder as it was.
std::map<std::string, std::string> contentsOf(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out[fs::relative(entry.path(), folder).string()] = testing::readFile(entry.path());
    return out;
}

std::string ttsJson(const std::string& rate, const std::string& base, const std::string& compress, const std::string& dim) {
    return R"({"ae":{"sample_rate":)" + rate + R"(,"base_chunk_size":)" + base + R"(},"ttl":{"chunk_compress_factor":)" +
           compress + R"(,"latent_dim":)" + dim + "}}";
}

// Each of the four values, and the channels they multiply to, just inside and just outside its
// bound, and the values that once wrapped, divided by zero or exhausted memory.
TEST_F(Supertonic3EngineTest, AConfigurationThatCannotSizeTheLatentIsRefused) {
    const std::string ok = "";
    const auto at = [](const char* key, const std::string& v, const std::string& rule) {
        return std::string("\"") + key + "\" is " + v + ", it must be " + rule;
    };
    const std::vector<std::pair<std::string, std::string>> cases{
        {ttsJson("0", "512", "6", "24"), at("ae.sample_rate", "0", "at least 1")},
        {ttsJson("-1", "512", "6", "24"), at("ae.sample_rate", "-1", "at least 1")},
        {ttsJson("1", "512", "6", "24"), ok},
        {ttsJson("384000", "512", "6", "24"), ok},
        {ttsJson("384001", "512", "6", "24"), at("ae.sample_rate", "384001", "at most 384000")},
        {ttsJson("2147483648", "512", "6", "24"), at("ae.sample_rate", "2147483648", "at most 384000")},
        {ttsJson("9000000000000000000", "512", "6", "24"), at("ae.sample_rate", "9000000000000000000", "at most 384000")},
        {ttsJson("1e30", "512", "6", "24"), at("ae.sample_rate", "1e+30", "a whole number")},
        {ttsJson("44100.5", "512", "6", "24"), at("ae.sample_rate", "44100.5", "a whole number")},
        {ttsJson("18446744073709551615", "512", "6", "24"), at("ae.sample_rate", "18446744073709551615", "a whole number")},
        {ttsJson("44100", "-2", "6", "24"), at("ae.base_chunk_size", "-2", "at least 1")},
        {ttsJson("44100", "65536", "6", "24"), ok},
        {ttsJson("44100", "65537", "6", "24"), at("ae.base_chunk_size", "65537", "at most 65536")},
        {ttsJson("44100", "4611686018427387904", "4", "24"), at("ae.base_chunk_size", "4611686018427387904", "at most 65536")},
        {ttsJson("44100", "512", "0", "24"), at("ttl.chunk_compress_factor", "0", "at least 1")},
        {ttsJson("44100", "512", "256", "24"), ok},
        {ttsJson("44100", "512", "257", "24"), at("ttl.chunk_compress_factor", "257", "at most 256")},
        {ttsJson("44100", "512", "1000000000000000000", "24"), at("ttl.chunk_compress_factor", "1000000000000000000", "at most 256")},
        {ttsJson("44100", "512", "6", "0"), at("ttl.latent_dim", "0", "at least 1")},
        {ttsJson("44100", "512", "1", "4096"), ok},
        {ttsJson("44100", "512", "1", "4097"), at("ttl.latent_dim", "4097", "at most 4096")},
        {ttsJson("44100", "512", "6", "1000000000"), at("ttl.latent_dim", "1000000000", "at most 4096")},
        {ttsJson("44100", "512", "16", "4096"), ok},
        {ttsJson("44100", "512", "17", "4096"),
         "\"ttl.latent_dim\" x \"ttl.chunk_compress_factor\" is 69632 latent channels, it must be at most 65536"},
    };
    const fs::path root = source_.path() / "sizes";
    testing::writeSupertonic3Repo(root / "supertonic-3");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::ofstream(root / "supertonic-3" / "tts.json", std::ios::binary | std::ios::trunc) << cases[i].first;
        const auto before = contentsOf(root);
        Supertonic3Manager m(root, ml::ComputeUnits::cpuOnly);
        if (cases[i].second.empty()) {
            EXPECT_EQ(errorOf([&] { m.initialize(); }), "no error") << cases[i].first;
        } else {
            EXPECT_EQ(errorOf([&] { m.initialize(); }),
                      "Supertonic3 tts.json load failed: " + (root / "supertonic-3" / "tts.json").string() + ": " +
                          cases[i].second);
            EXPECT_FALSE(m.isAvailable());
        }
        EXPECT_EQ(contentsOf(root), before) << cases[i].first;
    }
}

// The sampler draws noise value by value: sizes it is handed directly are checked as the file's are,
// and a predicted duration cannot make it draw past its bound.
TEST_F(Supertonic3EngineTest, TheLatentIsBoundedWhateverTheDurationOrSizes) {
    namespace S = Supertonic3LatentSampler;
    const auto bound = S::maxLatentValues;
    const auto largest = S::sampleNoisyLatent({float(bound)}, 1, 1, 1, 1, half());
    EXPECT_EQ(largest.noisyLatent.size(), std::size_t(bound));
    EXPECT_EQ(largest.latentMask.size(), std::size_t(bound));
    EXPECT_EQ(errorOf([&] { S::sampleNoisyLatent({float(bound + 1)}, 1, 1, 1, 1, half()); }),
              "Supertonic3 latent tensor shape mismatch: expected at most 2097152 values, got 1 x 1 x 2097153");
    EXPECT_EQ(errorOf([&] { S::sampleNoisyLatent({1.0f, 1.0f}, 1048577, 1, 1, 1, half()); }),
              "Supertonic3 latent tensor shape mismatch: expected at most 2097152 values, got 2 x 1 x 1048577");
    const std::string sizes = "Supertonic3 latent tensor shape mismatch: expected positive sizes whose products fit 64 bits";
    const std::vector<std::array<std::int64_t, 4>> badSizes{
        {0, 512, 6, 24}, {44100, 0, 6, 24}, {44100, 512, 0, 24}, {44100, 512, 6, 0},
        {44100, std::int64_t(1) << 62, 4, 24}, {44100, 512, std::int64_t(1) << 62, 24}};
    for (const auto& [rate, base, compress, dim] : badSizes)
        EXPECT_EQ(errorOf([&] { S::sampleNoisyLatent({1.0f}, rate, base, compress, dim, half()); }).rfind(sizes, 0), 0u)
            << rate << " " << base << " " << compress << " " << dim;
    for (const float d : {INFINITY, NAN, -1.0f, 1.0e30f})
        EXPECT_EQ(errorOf([&] { S::sampleNoisyLatent({d}, 44100, 512, 6, 24, half()); })
                      .rfind("Supertonic3 latent tensor shape mismatch: expected a duration of 0 or more samples", 0),
                  0u)
            << d;
    // Through the engine: a predicted 100,000 s at the published sizes is refused, not drawn.
    testing::Supertonic3ModelOptions o;
    o.seconds = 100000.0f;
    const fs::path root = source_.path() / "long";
    testing::writeSupertonic3Repo(root / "supertonic-3", o);
    Supertonic3Manager m(root, ml::ComputeUnits::cpuOnly, VE::fp16Dynamic());
    m.setRandomSource(half());
    m.initialize();
    const auto style = Supertonic3VoiceStyle::load(root / "supertonic-3" / "voice_styles" / "M1.json");
    EXPECT_EQ(errorOf([&] { m.synthesize("Hi.", "en", style, 1, 1.0f, 0.05f); }),
              "Supertonic3 latent tensor shape mismatch: expected at most 2097152 values, got 1 x 144 x 1435547");
}

TEST_F(Supertonic3EngineTest, MissingIndexerFailsInitialisation) {
    testing::Supertonic3ModelOptions o;
    o.writeIndexer = false;
    testing::writeSupertonic3Repo(source_.path() / "custom" / "supertonic-3", o);
    // unicode_indexer.json is part of the required set: make it present but malformed.
    std::ofstream(source_.path() / "custom" / "supertonic-3" / "unicode_indexer.json") << "{oops";
    Supertonic3Manager m(source_.path() / "custom", ml::ComputeUnits::cpuOnly);
    EXPECT_EQ(errorOf([&] { m.initialize(); }).rfind("Supertonic3 unicode_indexer.json load failed: ", 0), 0u);
    EXPECT_FALSE(m.isAvailable());
}

}  // namespace
}  // namespace ostrel
