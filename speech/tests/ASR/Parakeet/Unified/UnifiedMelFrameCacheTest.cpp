#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "speech/ASR/Parakeet/Unified/UnifiedConfig.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedMelExtractor.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedMelFrameCache.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedStreamingWindower.hpp"

using namespace ostrel;

namespace {

// Noise with a slow tone, so that no two frames are alike.
std::vector<float> melCacheNoise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = 0.3f * std::sin(0.013f * static_cast<float>(i)) + noise(rng);
    return x;
}

// The windows the streaming recogniser plans for `audio` arriving in pieces of `piece` samples,
// each as the zero-padded buffer it encodes.
struct PlannedWindow {
    std::int64_t startSample;
    std::int64_t validCount;
    std::vector<float> buffer;
};
std::vector<PlannedWindow> melCacheWindows(const UnifiedConfig& config, const std::vector<float>& audio,
                                           std::size_t piece) {
    UnifiedStreamingWindower windower(config);
    std::vector<PlannedWindow> out;
    const auto take = [&](const UnifiedStreamingWindower::WindowPlan& plan) {
        std::vector<float> buffer(static_cast<std::size_t>(config.windowSamples()), 0.0f);
        std::copy(audio.begin() + plan.startSample, audio.begin() + plan.endSample, buffer.begin());
        out.push_back({plan.startSample, plan.endSample - plan.startSample, std::move(buffer)});
    };
    for (std::size_t total = 0; total < audio.size();) {
        total = std::min(audio.size(), total + piece);
        while (const auto plan = windower.nextWindow(static_cast<std::int64_t>(total), false)) take(*plan);
    }
    while (const auto plan = windower.nextWindow(static_cast<std::int64_t>(audio.size()), true)) take(*plan);
    return out;
}

bool sameArray(const platform::ml::MultiArray& a, const platform::ml::MultiArray& b) {
    return a.shape() == b.shape() && a.dataType() == b.dataType() && a.isContiguous() && b.isContiguous() &&
           std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.count()) * platform::ml::elementSize(a.dataType())) ==
               0;
}

}  // namespace

// Every window of a stream, from the kept rows and only the frames they lack, against the
// whole window computed from scratch: the same bits, over contexts, pieces of audio and stream
// lengths that are not whole hops (so the flush windows end mid-hop).
TEST(UnifiedMelFrameCacheTest, IncrementalFeaturesEqualTheWholeWindowBitForBit) {
    struct Case {
        UnifiedConfig config;
        std::int64_t melFeatures;
        std::size_t samples;
        std::size_t piece;
    };
    const std::vector<Case> cases{
        {UnifiedConfig::standard(70, 2, 2), 128, 112'345, 1600},  // 320 ms: the window slides after 5.9 s
        {UnifiedConfig::standard(70, 13, 13), 128, 140'001, 999},
        {UnifiedConfig::standard(70, 7, 1), 16, 120'077, 4321},
        {UnifiedConfig::standard(3, 2, 1), 16, 40'059, 1280},  // a short window that slides at once
        {UnifiedConfig::standard(1, 1, 0), 16, 9'999, 77},     // left context of a frame, no look-ahead
        {UnifiedConfig::standard(70, 2, 2), 16, 1'000, 160},   // only the flush, shorter than a frame
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config.contextSuffix() + ", " + std::to_string(c.samples) + " samples in pieces of " +
                     std::to_string(c.piece));
        const auto incremental = UnifiedMelExtractor::make(c.melFeatures, c.config.windowSamples());
        const auto whole = UnifiedMelExtractor::make(c.melFeatures, c.config.windowSamples());
        UnifiedMelFrameCache cache;
        // Two streams through one cache, cleared between them as a reset does.
        for (int stream = 0; stream < 2; ++stream) {
            const auto windows = melCacheWindows(c.config, melCacheNoise(c.samples, seed++), c.piece);
            ASSERT_FALSE(windows.empty());
            int differing = 0;
            for (const auto& w : windows) {
                const auto [mel, length] = cache.features(incremental, w.buffer, w.validCount, w.startSample);
                const auto [wholeMel, wholeLength] = whole.features(w.buffer, w.validCount);
                if (!sameArray(*mel, *wholeMel) || !sameArray(*length, *wholeLength)) {
                    ++differing;
                    ADD_FAILURE() << "window from sample " << w.startSample << " with " << w.validCount << " samples";
                }
            }
            EXPECT_EQ(differing, 0) << "of " << windows.size() << " windows";
            cache.clear();
        }
    }
}

TEST(UnifiedMelFrameCacheTest, AStartBetweenHopsOrAnotherStreamIsComputedWhole) {
    const auto config = UnifiedConfig::standard(3, 2, 1);
    const auto extractor = UnifiedMelExtractor::make(16, config.windowSamples());
    const auto reference = UnifiedMelExtractor::make(16, config.windowSamples());
    const auto audio = melCacheNoise(static_cast<std::size_t>(config.windowSamples()), 7);
    UnifiedMelFrameCache cache;
    cache.features(extractor, audio, config.windowSamples(), 0);
    EXPECT_GT(cache.keptFrames(), 0);
    const auto before = cache.computedFrames();
    const auto [mel, length] = cache.features(extractor, audio, config.windowSamples(), 80);
    EXPECT_EQ(cache.computedFrames() - before, extractor.totalFrames);
    EXPECT_EQ(cache.keptFrames(), 0);
    EXPECT_TRUE(sameArray(*mel, *reference.features(audio, config.windowSamples()).first));
}

// The 320 ms context over a minute of audio: a window costs its new chunk, the frames at its
// two edges and a short lead-in, never the whole window again.
TEST(UnifiedMelFrameCacheTest, AWindowComputesOnlyTheFramesNoEarlierWindowGaveIt) {
    const auto config = UnifiedConfig::standard(70, 2, 2);
    const auto extractor = UnifiedMelExtractor::make(128, config.windowSamples());
    const auto windows = melCacheWindows(config, melCacheNoise(960'000, 3), 1600);
    UnifiedMelFrameCache cache;
    std::int64_t most = 0;
    for (const auto& w : windows) {
        const auto before = cache.computedFrames();
        cache.features(extractor, w.buffer, w.validCount, w.startSample);
        if (w.startSample > 0) most = std::max(most, cache.computedFrames() - before);
        EXPECT_LE(cache.keptFrames(), extractor.totalFrames);
    }
    ASSERT_GT(windows.size(), 370u);
    const std::int64_t chunkHops = config.chunkSamples() / extractor.hopLength;  // 16
    EXPECT_LE(most, chunkHops + 8) << "of " << extractor.totalFrames << " frames a window";
    EXPECT_LE(cache.computedFrames(), static_cast<std::int64_t>(windows.size()) * (chunkHops + 8) + extractor.totalFrames);
}
