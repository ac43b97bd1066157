#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2MelExtractor.hpp"

namespace ostrel {
namespace {

using K = StyleTTS2Constants;

StyleTTS2MelExtractor engineExtractor() {
    return {K::melNFFT, K::melWinLength, K::melHopLength, K::melNMels, K::melFilterSampleRate,
            K::melLogMean, K::melLogStd, K::melLogEpsilon};
}

TEST(StyleTTS2MelExtractorTest, FrameCountsAndSilenceFloor) {
    const auto extractor = engineExtractor();
    const auto second = extractor.compute(std::vector<float>(24000, 0.0f));
    EXPECT_EQ(second.frames, 81);
    ASSERT_EQ(second.mel.size(), 6480u);
    const float floor = (std::log(0.00001f) + 4.0f) / 4.0f;
    EXPECT_NEAR(floor, -1.878231f, 1e-6f);
    for (float v : second.mel) ASSERT_EQ(v, floor);

    EXPECT_EQ(extractor.compute(std::vector<float>(299, 0.1f)).frames, 1);
    EXPECT_EQ(extractor.compute(std::vector<float>(300, 0.1f)).frames, 2);
    const auto empty = extractor.compute({});
    EXPECT_EQ(empty.frames, 1);
    EXPECT_EQ(empty.mel.size(), 80u);
}

TEST(StyleTTS2MelExtractorTest, WindowAndFilterbankLayout) {
    const auto w = StyleTTS2MelExtractor::hannWindowPadded(1200, 2048);
    ASSERT_EQ(w.size(), 2048u);
    for (int i = 0; i < 424; ++i) ASSERT_EQ(w[static_cast<std::size_t>(i)], 0.0f);
    for (int i = 1624; i < 2048; ++i) ASSERT_EQ(w[static_cast<std::size_t>(i)], 0.0f);
    EXPECT_EQ(w[424], 0.0f);
    EXPECT_FLOAT_EQ(w[424 + 600], 1.0f);

    const auto bank = StyleTTS2MelExtractor::htkMelFilterbank(80, 2048, 16000, 0.0f, 8000.0f);
    ASSERT_EQ(bank.size(), 80u * 1025u);
    for (float v : bank) ASSERT_GE(v, 0.0f);
    EXPECT_GT(bank[1], 0.0f);        // filter 0 rises from 0 Hz
    EXPECT_GT(bank[79 * 1025 + 1023], 0.0f);  // the last filter reaches bin 1024 (8000 Hz)
    for (int k = 1025 / 2; k < 1024; ++k) ASSERT_EQ(bank[static_cast<std::size_t>(k)], 0.0f);
    // Neighbouring triangles share their edges: where two overlap, the falling side of one and
    // the rising side of the next add up to 1.
    int overlaps = 0;
    for (int m = 0; m + 1 < 80; ++m)
        for (int k = 0; k < 1025; ++k) {
            const float a = bank[std::size_t(m * 1025 + k)], b = bank[std::size_t((m + 1) * 1025 + k)];
            if (a > 0.0f && b > 0.0f) {
                ASSERT_NEAR(a + b, 1.0f, 1e-4f) << "filter " << m << ", bin " << k;
                ++overlaps;
            }
        }
    EXPECT_GT(overlaps, 400);
    // A weight is 0 on a filter's edge: filter 0 at bin 0, which is its left edge of 0 Hz.
    EXPECT_EQ(bank[0], 0.0f);
    for (float v : bank) ASSERT_LE(v, 1.0f);
}

TEST(StyleTTS2MelExtractorTest, TheEngineReadsItsBinsOnTheScaleOf16000Hz) {
    // The engine's extractor is the one of a 2048-point transform, a 1200-sample window, a hop
    // of 300 and 80 bands laid out for 16000 Hz; a rate 1 Hz off already moves the bands.
    std::vector<float> tone(3000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.4f * std::sin(2.0f * 3.14159265f * 700.0f * float(i) / 24000.0f) +
                  0.2f * std::sin(2.0f * 3.14159265f * 5100.0f * float(i) / 24000.0f);
    const auto engine = engineExtractor().compute(tone);
    const StyleTTS2MelExtractor at16000(2048, 1200, 300, 80, 16000, -4.0f, 4.0f, 0.00001f);
    const StyleTTS2MelExtractor at15999(2048, 1200, 300, 80, 15999, -4.0f, 4.0f, 0.00001f);
    EXPECT_EQ(engine.frames, 11);
    EXPECT_EQ(engine.mel, at16000.compute(tone).mel);
    EXPECT_NE(engine.mel, at15999.compute(tone).mel);
}

TEST(StyleTTS2MelExtractorTest, ReflectionPadMirrorsWithoutTheEdgeAndClamps) {
    EXPECT_EQ(StyleTTS2MelExtractor::reflectPad({1, 2, 3, 4, 5}, 2), (std::vector<float>{3, 2, 1, 2, 3, 4, 5, 4, 3}));
    EXPECT_EQ(StyleTTS2MelExtractor::reflectPad({7}, 2), (std::vector<float>{7, 7, 7, 7, 7}));
    EXPECT_EQ(StyleTTS2MelExtractor::reflectPad({}, 1), (std::vector<float>{0, 0}));
    EXPECT_EQ(StyleTTS2MelExtractor::reflectPad({1, 2}, 0), (std::vector<float>{1, 2}));
}

TEST(StyleTTS2MelExtractorTest, ToneLightsTheBandsOfItsBinScale) {
    // A 1500 Hz tone at 24 kHz sits in bin 128, which the filterbank reads as 1000 Hz.
    std::vector<float> tone(4800);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2.0f * 3.14159265f * 1500.0f * float(i) / 24000.0f);
    const auto extractor = engineExtractor();
    const auto r = extractor.compute(tone);
    const int mid = r.frames / 2;
    int loudest = 0;
    for (int m = 1; m < 80; ++m)
        if (r.mel[std::size_t(m * r.frames + mid)] > r.mel[std::size_t(loudest * r.frames + mid)]) loudest = m;
    // 1000 Hz on the HTK scale over 0-8000 Hz with 80 bands.
    const float mel1000 = 2595.0f * std::log10(1.0f + 1000.0f / 700.0f);
    const float melMax = 2595.0f * std::log10(1.0f + 8000.0f / 700.0f);
    const int expected = static_cast<int>(std::lround(mel1000 / melMax * 81.0f)) - 1;
    EXPECT_NEAR(loudest, expected, 1);
    EXPECT_THROW(StyleTTS2MelExtractor(1024, 2048, 300, 80, 16000, -4, 4, 1e-5f), std::invalid_argument);
}

}  // namespace
}  // namespace ostrel
