#include "speech/TTS/LuxTts/G2p/LuxTtsG2p.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "speech/TTS/LuxTts/LuxTtsError.hpp"
#include "speech/TTS/LuxTts/LuxTtsManager.hpp"
#include "speech/TTS/LuxTts/LuxTtsModelStore.hpp"
#include "speech/TTS/LuxTts/LuxTtsSynthesizer.hpp"
#include "speech/TTS/LuxTts/LuxTtsSolver.hpp"
#include "speech/TTS/LuxTts/LuxTtsMelExtractor.hpp"

#include "platform/ml/Model.hpp"
#include "support/HubFixture.hpp"
#include "support/TinyLuxTts.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace tiny = testing::luxtts;

class LuxTtsEngineTest : public testing::HubFixture {
protected:
    fs::path root() const { return home.path() / "models"; }
    fs::path repo() const { return root() / "luxtts"; }
    std::shared_ptr<LuxTtsModelStore> loadedStore(const std::string& variant = "gpu") {
        tiny::writeRepo(repo(), variant);
        auto store = std::make_shared<LuxTtsModelStore>(root(), variant);
        store->loadIfNeeded();
        return store;
    }
    std::string errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    static std::vector<std::int64_t> ids(std::size_t n) { return std::vector<std::int64_t>(n, 1); }
    // Samples giving exactly `frames` prompt frames.
    static std::size_t samplesFor(std::size_t frames) { return frames * 256 - 128; }
    int countLogged(const std::string& category, const std::string& text) const {
        int n = 0;
        for (const auto& m : logged(category)) n += m == text;
        return n;
    }
};

TEST_F(LuxTtsEngineTest, WorkedExampleRunsTheWholeChain) {
    const LuxTtsSynthesizer synth(loadedStore());
    const auto r = synth.synthesize(ids(10), ids(10), tiny::tone(samplesFor(100), 0.2f), 1.0f, 42);
    EXPECT_EQ(r.promptFrames, 100);
    EXPECT_EQ(r.generatedFrames, 100);
    EXPECT_EQ(r.featuresLength, 200);
    EXPECT_EQ(r.sampleRate, 48000);
    ASSERT_EQ(r.samples.size(), 512u * 99u);
    EXPECT_TRUE(loggedContains("LuxTtsSynthesizer",
                               "LuxTTS synth: prompt 100 frames, generated 100 frames (bucket 282), 50688 samples @48kHz"));
    // The decoder's unit velocity moves the noise by 1; the vocoder returns channel 0 of the
    // generated frames (mel × 10 back, then / 1000) first.
    LuxTtsNoise noise(42);
    std::vector<float> x(200 * 100);
    for (auto& v : x) v = noise.gaussian();
    for (std::size_t j = 0; j < 100; ++j)
        EXPECT_NEAR(r.samples[j], std::clamp(0.01f * (x[(100 + j) * 100] + 1.0f), -1.0f, 1.0f), 1e-5f) << j;
    // Columns past the generated frames hold the silence value.
    EXPECT_NEAR(r.samples[150], -0.016118095f, 1e-6f);
}

// A vocoder whose samples cannot be sound is refused naming it, never clamped into a WAV.
TEST_F(LuxTtsEngineTest, VocoderAudioThatIsNotFiniteMissingOrIntegerIsRefused) {
    const std::string advice = "; the model files are damaged or of another version. Download the model again.";
    const struct {
        tiny::AudioLie lie;
        std::string error;
    } cases[] = {
        {tiny::AudioLie::notFinite,
         "The model LuxTTS Vocoder282 returned 50688 of 50688 audio samples that are not finite numbers" + advice},
        {tiny::AudioLie::empty, "The model LuxTTS Vocoder282 returned no audio" + advice},
        {tiny::AudioLie::integers, "LuxTTS inference failed at Vocoder282: unexpected output layout: shape [1, "
                                   "169200] strides [169200, 1] dtype 131104 for 1\u00d750688 read"},
        // The layout is refused even when no sample would be kept.
        {tiny::AudioLie::emptyIntegers, "LuxTTS inference failed at Vocoder282: unexpected output layout: shape [1, "
                                        "0] strides [1, 1] dtype 131104 for 1\u00d70 read"},
    };
    tiny::writeRepo(repo());
    for (const auto& c : cases) {
        tiny::writeVocoder(repo(), 282, c.lie);
        auto store = std::make_shared<LuxTtsModelStore>(root(), "gpu");
        store->loadIfNeeded();
        const LuxTtsSynthesizer synth(store);
        EXPECT_EQ(errorOf([&] { synth.synthesize(ids(10), ids(10), tiny::tone(samplesFor(100), 0.2f), 1.0f, 42); }),
                  c.error);
    }
}

// Samples past full scale are clipped to [-1, 1], and only then is a quiet prompt's loudness
// restored.
TEST_F(LuxTtsEngineTest, SamplesAreClippedBeforeTheLoudnessIsRestored) {
    tiny::writeRepo(repo());
    tiny::writeStage(repo(), "gpu", "Vocoder282", {platform::ml::testing::TensorType::float32, "", false, 1000.0f});
    auto store = std::make_shared<LuxTtsModelStore>(root(), "gpu");
    store->loadIfNeeded();
    const LuxTtsSynthesizer synth(store);
    const auto loud = synth.synthesize(ids(10), ids(10), tiny::tone(samplesFor(100), 0.2f), 1.0f, 42);
    const auto quietPrompt = tiny::tone(samplesFor(100), 0.05f);
    const auto quiet = synth.synthesize(ids(10), ids(10), quietPrompt, 1.0f, 42);
    float ms = 0;
    for (const float s : quietPrompt) ms += s * s;
    const float rms = std::sqrt(ms / static_cast<float>(quietPrompt.size()));
    // Channel 0 of a generated frame is its noise moved by 1, times 10 back and the gain of 1000 / 1000.
    LuxTtsNoise noise(42);
    std::vector<float> x(200 * 100);
    for (auto& v : x) v = noise.gaussian();
    int clipped = 0;
    for (std::size_t j = 0; j < 100; ++j) {
        const float raw = 10.0f * (x[(100 + j) * 100] + 1.0f);
        clipped += std::abs(raw) > 1.0f;
        EXPECT_NEAR(loud.samples[j], std::clamp(raw, -1.0f, 1.0f), 1e-4f) << j;
        EXPECT_NEAR(quiet.samples[j], std::clamp(raw, -1.0f, 1.0f) * rms / 0.1f, 1e-4f) << j;
    }
    EXPECT_GT(clipped, 50);
    EXPECT_EQ(*std::max_element(loud.samples.begin(), loud.samples.end()), 1.0f);
    EXPECT_EQ(*std::min_element(loud.samples.begin(), loud.samples.end()), -1.0f);
}

// A stage whose output is missing, of half or double precision, or of rank 1 is refused naming the
// stage and, for a layout, the shape, strides and element-type code; it is never read as 32-bit floats.
TEST_F(LuxTtsEngineTest, AStageOutputMissingOrOfAnotherTypeOrRankIsRefused) {
    using platform::ml::testing::TensorType;
    const std::string failed = "LuxTTS inference failed at ", layout = ": unexpected output layout: shape ";
    const struct {
        std::string stage;
        tiny::StageOutput out;
        std::string error;
    } cases[] = {
        {"TextEncoder", {TensorType::float64, "", false},
         failed + "TextEncoder" + layout + "[1, 256, 100] strides [25600, 100, 1] dtype 65600 for 21\u00d7100 read"},
        {"TextEncoder", {TensorType::float16, "", false},
         failed + "TextEncoder" + layout + "[1, 256, 100] strides [25600, 100, 1] dtype 65552 for 21\u00d7100 read"},
        {"FmDecoder", {TensorType::float64, "", false},
         failed + "FmDecoder step 0" + layout + "[1, 1024, 100] strides [102400, 100, 1] dtype 65600 for 200\u00d7100 read"},
        {"FmDecoder", {TensorType::float16, "", false},
         failed + "FmDecoder step 0" + layout + "[1, 1024, 100] strides [102400, 100, 1] dtype 65552 for 200\u00d7100 read"},
        {"Vocoder282", {TensorType::float64, "", false},
         failed + "Vocoder282" + layout + "[1, 169200] strides [169200, 1] dtype 65600 for 1\u00d750688 read"},
        {"Vocoder282", {TensorType::float32, "", true},
         failed + "Vocoder282" + layout + "[169200] strides [1] dtype 65568 for 1\u00d750688 read"},
        {"TextEncoder", {TensorType::float32, "embeds_out", false}, failed + "TextEncoder: no token_embeds"},
        {"FmDecoder", {TensorType::float32, "velocity_out", false}, failed + "FmDecoder step 0: no v output"},
        {"Vocoder282", {TensorType::float32, "samples", false}, failed + "Vocoder282: no audio output"},
    };
    for (const auto& c : cases) {
        tiny::writeRepo(repo());
        tiny::writeStage(repo(), "gpu", c.stage, c.out);
        auto store = std::make_shared<LuxTtsModelStore>(root(), "gpu");
        store->loadIfNeeded();
        const LuxTtsSynthesizer synth(store);
        EXPECT_EQ(errorOf([&] { synth.synthesize(ids(10), ids(10), tiny::tone(samplesFor(100), 0.2f), 1.0f, 42); }),
                  c.error)
            << c.stage;
    }
}

// Every decoder input reaches the velocity, one channel each (TinyLuxTts.hpp): the generated frames
// hold the noise moved over the four steps by what the decoder read.
TEST_F(LuxTtsEngineTest, TheDecoderReadsEveryConditionAtEveryStep) {
    const LuxTtsSynthesizer synth(loadedStore());
    const std::vector<std::int64_t> promptIds{5, 6, 7}, textIds{20, 21, 22, 23};
    const auto prompt = tiny::tone(samplesFor(100), 0.2f);  // loud enough: no gain
    const auto r = synth.synthesize(promptIds, textIds, prompt, 1.0f, 42);
    // 100 prompt frames over 3 tokens, 4 text tokens: 134 generated frames, 234 in all.
    const int m = 100, w = 134, B = 234, K = 282, N = 7;
    ASSERT_EQ(r.generatedFrames, w);
    ASSERT_EQ(r.samples.size(), 512u * std::size_t(w - 1));

    LuxTtsNoise noise(42);
    std::vector<float> x0(std::size_t(B) * 100);
    for (auto& v : x0) v = noise.gaussian();
    const auto grid = LuxTtsSolver::timeSteps(4, 0.5);
    // 33 frames a token; the last three frames fall on the padding slot, whose embedding is 0.
    const auto index = LuxTtsSolver::tokensIndex(N, B);
    std::vector<std::int64_t> ids = promptIds;
    ids.insert(ids.end(), textIds.begin(), textIds.end());
    const auto mel = LuxTtsMelExtractor().extract(prompt);
    ASSERT_EQ(mel.size(), std::size_t(m));
    float speechMean = 0;
    for (int f = 0; f < m; ++f) speechMean += mel[std::size_t(f)][tiny::kVelocitySpeech] * 0.1f;
    speechMean /= 1024.0f;

    for (const int j : {0, 50, 130, 133}) {
        const int f = m + j;
        const auto token = index[std::size_t(f)];
        const float text = token == N ? 0.0f : 0.01f * float(ids[std::size_t(token)]) + 0.001f * tiny::kVelocityText;
        for (int c = 1; c <= 8; ++c) {
            float x = x0[std::size_t(f) * 100 + std::size_t(c)];
            for (int k = 0; k < 4; ++k) {
                const auto t = static_cast<float>(grid[std::size_t(k)]), tn = static_cast<float>(grid[std::size_t(k) + 1]);
                float v = 0;  // the padding mask and the speech condition are 0 on generated frames
                if (c == tiny::kVelocityTime) v = t;
                if (c == tiny::kVelocityGuidance) v = 0.3f;
                if (c == tiny::kVelocityText) v = text;
                if (c == tiny::kVelocitySpeech) v = speechMean;
                if (c == tiny::kVelocityMaskMean) v = float(1024 - B) / 1024.0f;
                if (c == tiny::kVelocityX) v = 0.5f * x;
                const float x1 = x + (1.0f - t) * v;
                x = k < 3 ? (1.0f - tn) * (x - t * v) + tn * x1 : x1;
            }
            EXPECT_NEAR(r.samples[std::size_t(c * K + j)], std::clamp(0.01f * x, -1.0f, 1.0f), 2e-6f)
                << "frame " << j << " channel " << c;
        }
    }
}

TEST_F(LuxTtsEngineTest, SameSeedSameAudioAndLoudnessRestore) {
    const LuxTtsSynthesizer synth(loadedStore());
    const auto a = synth.synthesize(ids(10), ids(10), tiny::tone(samplesFor(100), 0.2f), 1.0f, 7);
    const auto b = synth.synthesize(ids(10), ids(10), tiny::tone(samplesFor(100), 0.2f), 1.0f, 7);
    const auto c = synth.synthesize(ids(10), ids(10), tiny::tone(samplesFor(100), 0.2f), 1.0f, 8);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_NE(a.samples, c.samples);
    const auto quiet = synth.synthesize(ids(10), ids(10), tiny::tone(samplesFor(100), 0.05f), 1.0f, 7);
    ASSERT_EQ(quiet.samples.size(), a.samples.size());
    const float rms = [&] {
        const auto t = tiny::tone(samplesFor(100), 0.05f);
        float ms = 0;
        for (float s : t) ms += s * s;
        return std::sqrt(ms / static_cast<float>(t.size()));
    }();
    for (std::size_t i = 0; i < 50; ++i) EXPECT_NEAR(quiet.samples[i], a.samples[i] * rms / 0.1f, 1e-6f);
    // The quiet prompt is raised to the target loudness before its mel is taken: the channel that
    // reads the prompt's mel (TinyLuxTts.hpp) matches a prompt at the target, scaled back.
    const auto atTarget = synth.synthesize(ids(10), ids(10), tiny::tone(samplesFor(100), 0.1f), 1.0f, 7);
    const std::size_t speech = std::size_t(tiny::kVelocitySpeech) * 282;
    for (std::size_t j = 0; j < 50; ++j)
        EXPECT_NEAR(quiet.samples[speech + j], atTarget.samples[speech + j] * rms / 0.1f, 2e-6f) << j;
    EXPECT_GT(std::abs(atTarget.samples[speech] - a.samples[speech]), 2e-5f);  // the mel does show
}

TEST_F(LuxTtsEngineTest, InputChecksInOrder) {
    const LuxTtsSynthesizer synth(loadedStore());
    const auto prompt = tiny::tone(samplesFor(100), 0.2f);
    auto run = [&](std::size_t p, std::size_t t, std::vector<float> audio, float speed) {
        return errorOf([&] { synth.synthesize(ids(p), ids(t), std::move(audio), speed, 1); });
    };
    EXPECT_EQ(run(0, 1, prompt, 1), "LuxTTS tokenizer failure: prompt produced no tokens");
    EXPECT_EQ(run(1, 0, prompt, 1), "LuxTTS tokenizer failure: text produced no tokens");
    EXPECT_EQ(run(1, 1, {}, 1), "LuxTTS prompt audio invalid: no samples");
    EXPECT_EQ(run(1, 1, prompt, 0.0f), "LuxTTS prompt audio invalid: speed must be > 0 (got 0.0)");
    EXPECT_EQ(run(1, 1, prompt, NAN).rfind("LuxTTS prompt audio invalid: speed must be > 0", 0), 0u);
    EXPECT_EQ(run(1, 1, std::vector<float>(5000, 0.0f), 1), "LuxTTS prompt audio invalid: prompt audio is silent");
    EXPECT_EQ(run(1, 1, tiny::tone(127, 0.2f), 1), "LuxTTS prompt audio invalid: prompt too short for one mel frame");
    EXPECT_EQ(run(128, 128, prompt, 1),
              "LuxTTS input exceeds the fixed CoreML shape bucket: prompt + text tokens 256 + pad slot > 256");
    // 100 prompt frames over 10 tokens: 10 frames per text token.
    EXPECT_EQ(run(10, 93, prompt, 1),
              "LuxTTS input exceeds the fixed CoreML shape bucket: features length 1030 > 1024 frames (shorter text or "
              "shorter prompt required)");
    EXPECT_EQ(run(100, 1, prompt, 1),
              "LuxTTS tokenizer failure: estimated only 1 generated frames \u2014 text too short");
    EXPECT_EQ(run(25, 139, prompt, 1),
              "LuxTTS input exceeds the fixed CoreML shape bucket: generated frames 556 exceed the largest vocoder "
              "bucket (555)");
    // Ids reach the encoder's 32-bit input: its whole range runs, one past either end is refused.
    for (const std::int64_t id : {std::int64_t{INT32_MAX}, std::int64_t{INT32_MIN}})
        EXPECT_EQ(synth.synthesize({id}, {id}, prompt, 1.0f, 1).generatedFrames, 100) << id;
    for (const std::int64_t id : {std::int64_t{INT32_MAX} + 1, std::int64_t{INT32_MIN} - 1}) {
        EXPECT_EQ(errorOf([&] { synth.synthesize({1}, {id}, prompt, 1.0f, 1); }),
                  "LuxTTS tokenizer failure: token id " + std::to_string(id) + " does not fit 32 bits");
        EXPECT_EQ(errorOf([&] { synth.synthesize({id}, {1}, prompt, 1.0f, 1); }),
                  "LuxTTS tokenizer failure: token id " + std::to_string(id) + " does not fit 32 bits");
    }
    // B < N: 2 prompt frames over 200 tokens.
    EXPECT_EQ(run(2, 200, tiny::tone(samplesFor(2), 0.2f), 100.0f),
              "LuxTTS duration estimate is degenerate: features length 4 < token count 202 yields < 1 frame per token, "
              "which would collapse every frame onto the pad slot (prompt too short or too many tokens)");
}

TEST_F(LuxTtsEngineTest, BucketLimitsAndPromptTrim) {
    const LuxTtsSynthesizer synth(loadedStore());
    const auto prompt = tiny::tone(samplesFor(100), 0.2f);
    // N = 255 runs (469 prompt frames: ceil(469 / 200 * 55) = 129 frames).
    EXPECT_EQ(synth.synthesize(ids(200), ids(55), tiny::tone(120000, 0.2f), 1.0f, 1).generatedFrames, 129);
    // One prompt token and one text token: the text gets as many frames as the prompt has.
    EXPECT_EQ(synth.synthesize(ids(1), ids(1), tiny::tone(samplesFor(282), 0.2f), 1.0f, 1).generatedFrames, 282);
    EXPECT_TRUE(loggedContains("LuxTtsSynthesizer", "generated 282 frames (bucket 282)"));
    EXPECT_EQ(synth.synthesize(ids(1), ids(1), tiny::tone(samplesFor(283), 0.2f), 1.0f, 1).generatedFrames, 283);
    EXPECT_TRUE(loggedContains("LuxTtsSynthesizer", "generated 283 frames (bucket 555)"));
    // With the longest prompt (469 frames): 469 / 0.8451 gives 555 frames, B = 1024, which runs;
    // 469 / 0.845 gives 556, B = 1025, refused before the bucket check.
    EXPECT_EQ(synth.synthesize(ids(1), ids(1), tiny::tone(120000, 0.2f), 0.8451f, 1).featuresLength, 1024);
    EXPECT_EQ(errorOf([&] { synth.synthesize(ids(1), ids(1), tiny::tone(120000, 0.2f), 0.845f, 1); }),
              "LuxTTS input exceeds the fixed CoreML shape bucket: features length 1025 > 1024 frames (shorter text or "
              "shorter prompt required)");
    // 120000 samples make 469 frames; one more sample is dropped.
    EXPECT_EQ(synth.synthesize(ids(100), ids(10), tiny::tone(120000, 0.2f), 1.0f, 1).promptFrames, 469);
    EXPECT_EQ(synth.synthesize(ids(100), ids(10), tiny::tone(120001 + 255, 0.2f), 1.0f, 1).promptFrames, 469);
}

TEST_F(LuxTtsEngineTest, CompleteCacheNeedsNoHub) {
    tiny::writeRepo(repo());
    int progressCalls = 0;
    EXPECT_EQ(LuxTtsResourceDownloader::ensureModels(root(), "gpu", [&](const DownloadProgress&) { ++progressCalls; }),
              repo());
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_EQ(progressCalls, 0);
    EXPECT_TRUE(loggedContains("LuxTtsResourceDownloader", "LuxTTS assets found in cache at " + repo().string()));
}

TEST_F(LuxTtsEngineTest, MissingOrIncompleteFilesTriggerTheDownload) {
    tiny::addToHub(hub);
    tiny::writeRepo(repo());
    fs::remove(repo() / "config.json");
    LuxTtsResourceDownloader::ensureModels(root(), "gpu");
    EXPECT_TRUE(fs::exists(repo() / "config.json"));
    EXPECT_TRUE(loggedContains("LuxTtsResourceDownloader", "Downloading LuxTTS CoreML assets (gpu/) from HuggingFace\u2026"));
    // A loadable compiled model folder without the marker is complete as it stands.
    fs::remove(repo() / "vocoder" / "Vocoder555.mlmodelc" / "coremldata.bin");
    hub.clearRequests();
    LuxTtsResourceDownloader::ensureModels(root(), "gpu");
    EXPECT_TRUE(hub.requests().empty());
    // One without its model file is not complete.
    fs::remove(repo() / "vocoder" / "Vocoder555.mlmodelc" / "model.onnx");
    LuxTtsResourceDownloader::ensureModels(root(), "gpu");
    EXPECT_TRUE(fs::exists(repo() / "vocoder" / "Vocoder555.mlmodelc" / "model.onnx"));
    EXPECT_FALSE(hub.requests().empty());
    // Offline, the download fails as downloadFailed.
    fs::remove(repo() / "tokens.txt");
    HFClient::setOfflineMode(true);
    EXPECT_EQ(errorOf([&] { LuxTtsResourceDownloader::ensureModels(root(), "gpu"); })
                  .rfind("LuxTTS model download failed: ", 0),
              0u);
}

TEST_F(LuxTtsEngineTest, WithoutAFolderTheModelsGoToTheHomeCache) {
    tiny::addToHub(hub);
    const fs::path expected = TtsCacheDirectory::ensure() / "Models" / "luxtts";
    ASSERT_FALSE(fs::exists(expected.parent_path()));
    EXPECT_EQ(LuxTtsResourceDownloader::defaultCacheRoot(), expected.parent_path());
    EXPECT_TRUE(fs::is_directory(expected.parent_path()));
    EXPECT_EQ(LuxTtsResourceDownloader::ensureModels(std::nullopt, "gpu"), expected);
    EXPECT_TRUE(fs::exists(expected / "tokens.txt"));
    EXPECT_TRUE(fs::exists(expected / "vocoder" / "Vocoder282.mlmodelc" / "model.onnx"));
    LuxTtsModelStore store(std::nullopt, "gpu");
    hub.clearRequests();
    store.loadIfNeeded();
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(loggedContains("LuxTtsResourceDownloader", "LuxTTS assets found in cache at " + expected.string()));
}

TEST_F(LuxTtsEngineTest, StoreComputeUnitsAndVocoderCache) {
    const auto ane = loadedStore("ane");
    ane->loadIfNeeded();  // loaded already: nothing is loaded again
    EXPECT_EQ(countLogged("LuxTtsModelStore", "Loaded ane/TextEncoder.mlmodelc"), 1);
    // The loaded tokenizer is the repository's tokens.txt ("_" 0, "a" 1, "b" 2, "ˈ" 3, "ə" 4).
    EXPECT_EQ(ane->tokenizer().tokenIds("\u02C8ab\u0259"), (std::vector<std::int64_t>{3, 1, 2, 4}));
    EXPECT_EQ(ane->textEncoder()->configuration().computeUnits, platform::ml::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(ane->vocoder(282)->configuration().computeUnits, platform::ml::ComputeUnits::cpuAndGPU);
    EXPECT_EQ(ane->vocoder(282), ane->vocoder(282));
    EXPECT_EQ(countLogged("LuxTtsModelStore", "Loaded vocoder/Vocoder282.mlmodelc"), 1);
    EXPECT_EQ(ane->vocoder(300)->folder().filename(), "Vocoder555.mlmodelc");
    ane->unload();
    EXPECT_EQ(errorOf([&] { ane->textEncoder(); }), "LuxTTS is not initialized. Call initialize() first.");
    ane->vocoder(282);
    EXPECT_EQ(countLogged("LuxTtsModelStore", "Loaded vocoder/Vocoder282.mlmodelc"), 2);

    LuxTtsModelStore cpu(root(), "ane", platform::ml::ComputeUnits::cpuOnly);
    cpu.loadIfNeeded();
    EXPECT_EQ(cpu.fmDecoder()->configuration().computeUnits, platform::ml::ComputeUnits::cpuOnly);
    EXPECT_EQ(cpu.vocoder(555)->configuration().computeUnits, platform::ml::ComputeUnits::cpuOnly);

    LuxTtsModelStore fresh(root(), "gpu");
    EXPECT_EQ(errorOf([&] { fresh.vocoder(282); }), "LuxTTS is not initialized. Call initialize() first.");
    EXPECT_EQ(errorOf([&] { fresh.loadIfNeeded(); }).rfind("LuxTTS model download failed", 0), 0u);  // no gpu/ build
}

TEST_F(LuxTtsEngineTest, LoadFailuresNameTheModel) {
    tiny::writeRepo(repo());
    std::ofstream(repo() / "gpu" / "FmDecoder.mlmodelc" / "model.onnx") << "garbage";
    LuxTtsModelStore store(root(), "gpu");
    EXPECT_EQ(errorOf([&] { store.loadIfNeeded(); }).rfind("LuxTTS model gpu/FmDecoder.mlmodelc failed to load: ", 0), 0u);
    EXPECT_NO_THROW(store.textEncoder());  // what was loaded before the failure stays
    EXPECT_EQ(errorOf([&] { store.tokenizer(); }), "LuxTTS is not initialized. Call initialize() first.");
    fs::remove_all(repo() / "vocoder" / "Vocoder555.mlmodelc");
    EXPECT_EQ(errorOf([&] { store.vocoder(555); }), "LuxTTS model file not found: vocoder/Vocoder555.mlmodelc");
}

TEST_F(LuxTtsEngineTest, VariantFromTheEnvironment) {
    {
        testing::ScopedEnv env("OSTREL_LUXTTS_VARIANT", " ANE\n");
        EXPECT_EQ(LuxTtsManager().variant(), "ane");
    }
    for (const char* v : {"cpu", ""}) {
        testing::ScopedEnv env("OSTREL_LUXTTS_VARIANT", std::string(v));
        EXPECT_EQ(LuxTtsManager().variant(), "gpu");
    }
}

// downloadAndCreate fetches the variant's files into the folder given and hands back a ready
// manager; when initialisation fails its error comes out and no manager does.
TEST_F(LuxTtsEngineTest, DownloadAndCreateGivesAReadyManagerOrItsInitialiseError) {
    tiny::addToHub(hub, "ane");
    const auto manager = LuxTtsManager::downloadAndCreate(root(), "ane", platform::ml::ComputeUnits::cpuOnly);
    ASSERT_TRUE(manager);
    EXPECT_TRUE(manager->isAvailable());
    EXPECT_EQ(manager->variant(), "ane");
    EXPECT_TRUE(fs::exists(repo() / "ane" / "FmDecoder.mlmodelc" / "model.onnx"));
    EXPECT_TRUE(loggedContains("LuxTtsManager", "LuxTTS ready (variant: ane)"));
    const fs::path prompt = home.path() / "prompt.wav";
    tiny::writePrompt(prompt, samplesFor(100), 0.2f);
    EXPECT_EQ(manager->synthesize(ids(2), prompt, ids(2)).generatedFrames, 100);

    HFClient::setOfflineMode(true);
    EXPECT_EQ(errorOf([&] { LuxTtsManager::downloadAndCreate(root(), "gpu"); }).rfind("LuxTTS model download failed: ", 0),
              0u);
}

TEST_F(LuxTtsEngineTest, ManagerLifecycle) {
    tiny::writeRepo(repo());
    const fs::path prompt = home.path() / "prompt.wav";
    tiny::writePrompt(prompt, samplesFor(100), 0.2f);
    LuxTtsManager manager(root(), "gpu");
    const std::string notReady = "LuxTTS is not initialized. Call initialize() first.";
    EXPECT_EQ(errorOf([&] { manager.synthesize("ab", prompt, "ab"); }), notReady);
    EXPECT_EQ(errorOf([&] { manager.synthesize(ids(3), prompt, ids(3)); }), notReady);
    EXPECT_EQ(errorOf([&] { manager.synthesizeText("hello", prompt, "hello"); }), notReady);
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
    const auto r = manager.synthesize("\u02C8\u0259ba", prompt, "ab", 1.0f, 3);
    // The default speed is 1 and the default seed 42.
    EXPECT_EQ(manager.synthesize("\u02C8\u0259ba", prompt, "ab").samples,
              manager.synthesize("\u02C8\u0259ba", prompt, "ab", 1.0f, 42).samples);
    EXPECT_EQ(r.featuresLength, r.promptFrames + r.generatedFrames);
    EXPECT_EQ(r.generatedFrames, 200);  // 100 frames over 2 prompt tokens, 4 text tokens
    // Ids outside the vocabulary still run.
    EXPECT_EQ(manager.synthesize(std::vector<std::int64_t>{999, 1000}, prompt, ids(2)).generatedFrames, 100);
    EXPECT_EQ(errorOf([&] { manager.synthesize(std::vector<std::int64_t>{std::int64_t{1} << 40}, prompt, ids(2)); })
                  .rfind("LuxTTS tokenizer failure: token id ", 0),
              0u);
    const auto missing = home.path() / "none.wav";
    EXPECT_EQ(errorOf([&] { manager.synthesize("ab", missing, "ab"); })
                  .rfind("LuxTTS prompt audio invalid: cannot load " + missing.string() + ": ", 0),
              0u);
    // English text goes through the shipped front end, the text first and then the prompt's words.
    const LuxTtsG2p g2p;
    const std::string text = "A bee, a bay.", promptText = "Bob.";
    const auto textIds = manager.synthesize(g2p.phonemize(text), prompt, g2p.phonemize(promptText), 1.0f, 5);
    const auto fromText = manager.synthesizeText(text, prompt, promptText, 1.0f, 5);
    EXPECT_EQ(fromText.generatedFrames, textIds.generatedFrames);
    EXPECT_EQ(fromText.samples, textIds.samples);
    EXPECT_NE(fromText.generatedFrames, manager.synthesize(g2p.phonemize(promptText), prompt, g2p.phonemize(text), 1.0f, 5).generatedFrames);
    manager.initialize();
    EXPECT_EQ(countLogged("LuxTtsManager", "LuxTTS ready (variant: gpu)"), 1);
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(errorOf([&] { manager.synthesize("ab", prompt, "ab"); }), notReady);
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
}

}  // namespace
}  // namespace ostrel
