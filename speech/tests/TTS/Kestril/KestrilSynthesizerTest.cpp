#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/Kestril/Assets/KestrilModelStore.hpp"
#include "speech/TTS/Kestril/KestrilError.hpp"
#include "speech/TTS/Kestril/Pipeline/KestrilNoise.hpp"
#include "speech/TTS/Kestril/Pipeline/KestrilSynthesizer.hpp"
#include "speech/tests/TTS/Kestril/support/KestrilFixtures.hpp"
#include "support/HubFixture.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace ml = platform::ml;
using testing::KestrilModelOptions;
using testing::logDuration;

class KestrilSynthesizerTest : public testing::HubFixture {
protected:
    // A loaded store over fixture models in a caller folder (no network needed).
    KestrilSynthesizer make(const KestrilModelOptions& options = {}, KestrilVariant variant = KestrilVariant::micro) {
        testing::writeKestrilModels(root_.path() / "kestril-v2-coreml" / kestril::rawValue(variant), options);
        store_ = std::make_shared<KestrilModelStore>(variant, root_.path(), ml::ComputeUnits::cpuOnly);
        store_->loadIfNeeded();
        return KestrilSynthesizer(store_, variant);
    }
    static KestrilModelOptions withDurations(const std::vector<int>& frames) {
        KestrilModelOptions o;
        for (std::size_t j = 0; j < frames.size(); ++j) o.logw[j] = logDuration(frames[j]);
        return o;
    }
    template <class F>
    static std::string errorOf(F f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
    int bucketLoads(int bucket) const {
        int n = 0;
        for (const auto& line : logged("KestrilModelStore"))
            if (line == "Kestril micro synthesizer bucket f" + std::to_string(bucket) + " loaded") ++n;
        return n;
    }

    ml::testing::TempFolder root_;
    std::shared_ptr<KestrilModelStore> store_;
};

TEST_F(KestrilSynthesizerTest, TokenCountIsCheckedBeforeTheStore) {
    // The store was never loaded: a range error proves the count is checked first.
    auto store = std::make_shared<KestrilModelStore>(KestrilVariant::micro, root_.path(), ml::ComputeUnits::cpuOnly);
    KestrilSynthesizer unloaded(store, KestrilVariant::micro);
    EXPECT_EQ(errorOf([&] { unloaded.synthesize(std::vector<std::int32_t>(513, 5), 0.667f, 1.0f, 1); }),
              "Kestril input processing failed: token count 513 out of range (1...512)");
    EXPECT_EQ(errorOf([&] { unloaded.synthesize({}, 0.667f, 1.0f, 1); }),
              "Kestril input processing failed: token count 0 out of range (1...512)");
    EXPECT_EQ(errorOf([&] { unloaded.synthesize({0, 5, 0}, 0.667f, 1.0f, 1); }),
              "Kestril backend is not initialized; call initialize() first.");
    // 512 tokens fill the encoder's input exactly: they pass the count and reach the store.
    EXPECT_EQ(errorOf([&] { unloaded.synthesize(std::vector<std::int32_t>(512, 5), 0.667f, 1.0f, 1); }),
              "Kestril backend is not initialized; call initialize() first.");

    auto synth = make();
    EXPECT_EQ(synth.synthesize(std::vector<std::int32_t>(511, 5), 0.667f, 1.0f, 1).size(), 511u * 256u);
}

TEST_F(KestrilSynthesizerTest, AudioIsTrimmedFadedAtBothEndsAndClamped) {
    auto synth = make(withDurations({2, 3, 1}));
    const auto audio = synth.synthesize({0, 5, 0}, 0.667f, 1.0f, 1);
    ASSERT_EQ(audio.size(), 6u * 256u);  // six frames of a 256-frame bucket
    EXPECT_EQ(audio.front(), 0.0f);
    EXPECT_EQ(audio.back(), 0.0f);
    EXPECT_NEAR(audio[60], 0.5f * 60.0f / 120.0f, 1e-5f);
    EXPECT_NEAR(audio[120], 0.5f, 1e-5f);
    EXPECT_NEAR(audio[audio.size() - 1 - 60], 0.25f, 1e-5f);
    EXPECT_NEAR(audio[700], 0.55f, 1e-5f);  // token 5: 0.5 + 0.01 x 5
}

TEST_F(KestrilSynthesizerTest, LoudOutputIsClampedToOne) {
    auto o = withDurations({4});
    o.gain = 4.0f;
    auto synth = make(o);
    const auto audio = synth.synthesize({7}, 0.667f, 1.0f, 1);
    ASSERT_EQ(audio.size(), 4u * 256u);
    EXPECT_EQ(audio[500], 1.0f);
    EXPECT_NEAR(audio[30], 4.0f * 0.57f * 30.0f / 120.0f, 1e-5f);  // faded before the clamp
}

TEST_F(KestrilSynthesizerTest, ShortOutputsFadeOverHalfTheirLength) {
    std::vector<float> three{0.5f, 0.5f, 0.5f}, one{0.5f}, eight(8, 1.0f);
    KestrilSynthesizer::edgeFade(three);
    KestrilSynthesizer::edgeFade(one);
    KestrilSynthesizer::edgeFade(eight);
    EXPECT_EQ(three, (std::vector<float>{0.0f, 0.5f, 0.0f}));
    EXPECT_EQ(one, (std::vector<float>{0.5f}));
    EXPECT_EQ(eight, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 0.75f, 0.5f, 0.25f, 0.0f}));

    auto o = withDurations({1});
    o.fixedSamples = 3;
    auto synth = make(o);
    EXPECT_EQ(synth.synthesize({3}, 0.667f, 1.0f, 1), (std::vector<float>{0.0f, 0.5f, 0.0f}));
}

TEST_F(KestrilSynthesizerTest, TotalDurationPicksTheBucketOrFails) {
    struct Case {
        std::vector<int> frames;
        std::string error;  // empty: succeeds
        int bucket;
    };
    const std::vector<Case> cases{
        {{85, 86, 86}, "", 384},
        {{682, 683, 683}, "", 2048},
        {{683, 683, 683}, "Predicted duration 2049 frames exceeds the largest bucket (2048); shorten the input chunk.", 0},
        // One token past the largest bucket on its own: the error names the whole total.
        {{2050, 1, 1}, "Predicted duration 2052 frames exceeds the largest bucket (2048); shorten the input chunk.", 0},
        {{1, 3999, 1}, "Predicted duration 4001 frames exceeds the largest bucket (2048); shorten the input chunk.", 0},
    };
    for (const auto& c : cases) {
        auto synth = make(withDurations(c.frames));
        const std::string error = errorOf([&] {
            const auto audio = synth.synthesize({0, 9, 0}, 0.667f, 1.0f, 3);
            int total = 0;
            for (int f : c.frames) total += f;
            EXPECT_EQ(audio.size(), std::size_t(total) * 256u);
        });
        if (c.error.empty()) {
            EXPECT_EQ(error, "no error");
            EXPECT_EQ(bucketLoads(c.bucket), 1) << c.bucket;
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    // A duration no chunk can have is held at 2^40 frames rather than overflowing the count.
    KestrilModelOptions huge;
    huge.logw[0] = 60.0f;
    auto hugeSynth = make(huge);
    EXPECT_EQ(errorOf([&] { hugeSynth.synthesize({0, 9, 0}, 0.667f, 1.0f, 3); }),
              "Predicted duration 1099511627778 frames exceeds the largest bucket (2048); shorten the input chunk.");
    KestrilModelOptions silent;
    silent.logw.assign(512, -200.0f);
    auto synth = make(silent);
    EXPECT_EQ(errorOf([&] { synth.synthesize({0, 9, 0}, 0.667f, 1.0f, 3); }),
              "Kestril input processing failed: predicted zero total duration");
}

TEST_F(KestrilSynthesizerTest, ABucketIsLoadedOnceAndKept) {
    auto synth = make(withDurations({3}));
    synth.synthesize({4}, 0.667f, 1.0f, 1);
    synth.synthesize({4}, 0.667f, 1.0f, 2);
    EXPECT_EQ(bucketLoads(256), 1);
    store_->unload();
    EXPECT_EQ(errorOf([&] { synth.synthesize({4}, 0.667f, 1.0f, 1); }),
              "Kestril backend is not initialized; call initialize() first.");
}

TEST_F(KestrilSynthesizerTest, SpeedDividesTheDurations) {
    const std::vector<float> logw{std::log(9.5f), std::log(9.5f)};
    EXPECT_EQ(KestrilSynthesizer::durations(logw, 2, 2.0f), (std::vector<std::int64_t>{5, 5}));
    EXPECT_EQ(KestrilSynthesizer::durations(logw, 2, 0.5f), (std::vector<std::int64_t>{19, 19}));
    EXPECT_EQ(KestrilSynthesizer::durations({-200.0f}, 1, 1.0f), (std::vector<std::int64_t>{0}));
    // Past 2^40 frames (and at infinity) a duration is held at 2^40.
    const std::int64_t cap = std::int64_t(1) << 40;
    EXPECT_EQ(KestrilSynthesizer::durations({60.0f, 1000.0f, std::log(2999.5f)}, 3, 1.0f),
              (std::vector<std::int64_t>{cap, cap, 3000}));
}

TEST_F(KestrilSynthesizerTest, ShortLogDurationsAreAClearErrorNotAReadPastTheEnd) {
    KestrilModelOptions o;
    o.logw.assign(2, 0.0f);
    auto synth = make(o);
    EXPECT_EQ(errorOf([&] { synth.synthesize({0, 5, 0}, 0.667f, 1.0f, 1); }),
              "Kestril CoreML prediction failed: output 'logw' holds 2 values, expected at least 3");
    EXPECT_EQ(errorOf([&] { KestrilSynthesizer::durations({0.0f}, 1, 1.0f); }), "no error");
}

TEST_F(KestrilSynthesizerTest, IntegerAudioIsRejected) {
    auto o = withDurations({2});
    o.audioLie = testing::AudioLie::integers;
    auto synth = make(o);
    EXPECT_EQ(errorOf([&] { synth.synthesize({5}, 0.667f, 1.0f, 1); }),
              "Kestril CoreML prediction failed: unsupported dtype for 'audio'");
}

// Clamped, not-a-number samples would be full-scale noise and no samples a silent success.
TEST_F(KestrilSynthesizerTest, AudioThatIsNotFiniteOrMissingIsRefusedNamingTheBucket) {
    const std::string advice = "; the model files are damaged or of another version. Download the model again.";
    auto o = withDurations({2, 3, 1});
    o.audioLie = testing::AudioLie::notFinite;
    auto synth = make(o);
    // Only the 6 kept frames count: 1536 samples of the bucket's 65536.
    EXPECT_EQ(errorOf([&] { synth.synthesize({0, 5, 0}, 0.667f, 1.0f, 1); }),
              "The model Kestril synthesizer_f256 returned 1536 of 1536 audio samples that are not finite numbers" +
                  advice);
    o = withDurations({300});
    o.audioLie = testing::AudioLie::empty;
    synth = make(o);
    EXPECT_EQ(errorOf([&] { synth.synthesize({5}, 0.667f, 1.0f, 1); }),
              "The model Kestril synthesizer_f384 returned no audio" + advice);
}

TEST_F(KestrilSynthesizerTest, TheSeedFixesTheNoiseAndZeroMeansTheDefaultSeed) {
    auto o = withDurations({5, 5});
    o.mean = 0.0f;
    o.logSpread = 0.0f;
    o.channels = 128;
    auto synth = make(o, KestrilVariant::nano);
    const auto a = synth.synthesize({5, 6}, 1.0f, 1.0f, 0);
    EXPECT_EQ(a, synth.synthesize({5, 6}, 1.0f, 1.0f, 0x9E3779B97F4A7C15ull));
    EXPECT_NE(a, synth.synthesize({5, 6}, 1.0f, 1.0f, 1));
    float energy = 0;
    for (float s : a) energy += s * s;
    EXPECT_GT(energy, 0.0f);
}

// Each frame of the latent is its token's prior plus noiseScale x a Gaussian draw x the exp of the
// prior's log-spread, drawn frame by frame and channel by channel from the seeded source; the
// decoder sees it only where y_mask is set, and the audio keeps only the predicted frames.
TEST_F(KestrilSynthesizerTest, TheLatentIsThePriorOfEachTokenPlusScaledNoise) {
    auto o = withDurations({2, 1});  // 192 channels, as the micro models have
    o.mean = 0.1f;
    o.tokenWeight = 0.02f;
    o.logSpread = -1.0f;
    o.logsTokenWeight = 0.05f;
    // The encoder reads the whole input: ids and mask past the tokens must be 0.
    o.maskSumWeight = 0.03f;
    o.tokenSumWeight = 0.004f;
    // Each channel its own prior, and the decoder sees how many frames y_mask opens.
    o.channelStep = 0.01f;
    o.yMaskSumWeight = 0.001f;
    auto synth = make(o);
    const std::vector<std::int32_t> tokens{3, 7};
    const float noiseScale = 0.5f;
    const auto audio = synth.synthesize(tokens, noiseScale, 1.0f, 11);
    ASSERT_EQ(audio.size(), 3u * 256u);

    KestrilNoiseSource noise(11);
    const std::vector<int> tokenOfFrame{0, 0, 1};
    std::vector<float> expected;
    for (int t = 0; t < 3; ++t) {
        const float token = float(tokens[std::size_t(tokenOfFrame[std::size_t(t)])]);
        float sum = 0;
        for (int k = 0; k < 192; ++k) {
            const float channel = 1.0f + 0.01f * float(k);
            sum += (0.1f + 0.02f * token + 0.03f * 2.0f + 0.004f * 10.0f) * channel +
                   noiseScale * noise.nextGaussian() * std::exp((-1.0f + 0.05f * token) * channel);
        }
        expected.push_back(sum / 192.0f + 0.001f * 3.0f);  // y_mask opens the 3 frames of the 256
    }
    // The middle of each frame is past the fade.
    for (int t = 0; t < 3; ++t) EXPECT_NEAR(audio[std::size_t(t) * 256 + 128], expected[std::size_t(t)], 1e-5f) << t;
}

TEST_F(KestrilSynthesizerTest, StoreBucketsAndFolders) {
    const std::vector<std::pair<int, int>> buckets{{-1, 256}, {0, 256}, {256, 256}, {257, 384}, {1025, 2048}, {2048, 2048}};
    for (const auto& [frames, bucket] : buckets) EXPECT_EQ(KestrilModelStore::bucketFor(frames), bucket) << frames;
    EXPECT_EQ(errorOf([] { KestrilModelStore::bucketFor(2049); }),
              "Predicted duration 2049 frames exceeds the largest bucket (2048); shorten the input chunk.");
    KestrilModelStore store(KestrilVariant::micro, root_.path(), ml::ComputeUnits::cpuOnly);
    EXPECT_EQ(errorOf([&] { store.encoder(); }), "Kestril backend is not initialized; call initialize() first.");
    EXPECT_EQ(errorOf([&] { store.synthesizer(10); }), "Kestril backend is not initialized; call initialize() first.");
}

}  // namespace
}  // namespace ostrel
