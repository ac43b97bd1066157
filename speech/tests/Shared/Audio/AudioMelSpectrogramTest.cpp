#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <random>

#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"

using namespace ostrel;
using Mel = AudioMelSpectrogram;

namespace {

std::vector<float> noise(std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (auto& v : x) v = d(rng);
    return x;
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

const float kLnFloor = std::log(5.9604645e-8f);  // ln(2^-24)

}  // namespace

TEST(AudioMelSpectrogram, FrameCountsOfTheStandardFrontEnd) {
    struct Case {
        std::size_t samples;
        Mel::PaddingMode mode;
        std::optional<int> expected;
        int padTo;
        int melLength, numFrames;
    } cases[] = {
        {16000, Mel::PaddingMode::center, std::nullopt, 1, 101, 101},
        {16000, Mel::PaddingMode::center, std::nullopt, 8, 101, 104},
        {16000, Mel::PaddingMode::center, std::nullopt, 0, 101, 101},
        {16000, Mel::PaddingMode::prePadded, std::nullopt, 1, 97, 97},
        {400, Mel::PaddingMode::prePadded, std::nullopt, 1, 1, 1},
        {100, Mel::PaddingMode::prePadded, std::nullopt, 1, 0, 1},
        {16000, Mel::PaddingMode::center, 120, 1, 120, 120},
        {0, Mel::PaddingMode::center, std::nullopt, 1, 0, 1},
        {1, Mel::PaddingMode::center, std::nullopt, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, padTo " << c.padTo);
        Mel mel(16000, 128, 512, 160, 400, 0.97f, c.padTo);
        const auto audio = noise(c.samples);
        const auto r = mel.computeFlatTransposed(audio, 0, c.mode, c.expected);
        EXPECT_EQ(r.melLength, c.melLength);
        EXPECT_EQ(r.numFrames, c.numFrames);
        EXPECT_EQ(r.mel.size(), 128u * c.numFrames);
        if (c.melLength == 0) {
            for (float v : r.mel) EXPECT_EQ(v, 0.0f);
        }
    }
}

TEST(AudioMelSpectrogram, PaddingFramesAreZeroInBothLayouts) {
    Mel mel(16000, 128, 512, 160, 400, 0.97f, 8);
    const auto audio = noise(16000);
    const auto flat = mel.computeFlat(audio, 0);
    ASSERT_EQ(flat.numFrames, 104);
    const auto transposed = mel.computeFlatTransposed(audio, 0);
    for (int m = 0; m < 128; ++m) {
        for (int t = 0; t < 104; ++t) {
            const float a = flat.mel[m * 104 + t];
            const float b = transposed.mel[t * 128 + m];
            if (t >= 101) {
                ASSERT_EQ(a, 0.0f);
                ASSERT_EQ(b, 0.0f);
            } else {
                ASSERT_EQ(a, b) << m << "," << t;  // same values, other layout
            }
        }
    }
}

TEST(AudioMelSpectrogram, ExpectedFrameCountPastTheAudioHoldsTheFloor) {
    Mel mel;
    const auto audio = noise(16000);
    const auto r = mel.computeFlatTransposed(audio, 0, Mel::PaddingMode::center, 120);
    ASSERT_EQ(r.numFrames, 120);
    for (int t = 102; t < 120; ++t)
        for (int m = 0; m < 128; ++m) ASSERT_EQ(r.mel[t * 128 + m], kLnFloor) << t;
    EXPECT_NEAR(kLnFloor, -16.635532f, 1e-5f);
    // Frame 101 still covers the last 40 input samples.
    bool above = false;
    for (int m = 0; m < 128; ++m) above |= r.mel[101 * 128 + m] > kLnFloor + 1;
    EXPECT_TRUE(above);
    // With the audio's last 40 samples silenced, frame 101 falls to the floor too.
    auto quiet = audio;
    std::fill(quiet.end() - 40, quiet.end(), 0.0f);
    const auto q = mel.computeFlatTransposed(quiet, 0, Mel::PaddingMode::center, 120);
    EXPECT_LT(q.mel[101 * 128 + 5], r.mel[101 * 128 + 5]);
}

TEST(AudioMelSpectrogram, MatchesAReferenceComputationInDoublePrecision) {
    Mel mel(16000, 80, 512, 160, 400, 0.97f, 1);
    const auto audio = noise(3000, 11);
    const float last = 0.3f;
    const auto r = mel.computeFlatTransposed(audio, last);
    ASSERT_EQ(r.melLength, (3000 + 512 - 400) / 160 + 1);
    const auto window = mel.getHannWindow();
    const auto bank = mel.getFilterbank();
    // Padded, pre-emphasised signal.
    std::vector<double> padded(3000 + 512, 0.0);
    for (int k = 0; k < 3000; ++k) padded[256 + k] = audio[k] - 0.97 * (k ? audio[k - 1] : last);
    for (int t : {0, 1, 9, r.melLength - 1}) {
        std::vector<double> frame(512, 0.0);
        for (int j = 0; j < 400; ++j) {
            const int s = t * 160 + 56 + j;
            if (s < static_cast<int>(padded.size())) frame[56 + j] = padded[s] * window[j];
        }
        std::vector<double> power(257);
        for (int k = 0; k <= 256; ++k) {
            std::complex<double> x = 0;
            for (int n = 0; n < 512; ++n) x += frame[n] * std::polar(1.0, -2 * M_PI * k * n / 512);
            power[k] = std::norm(x);
        }
        for (int m = 0; m < 80; ++m) {
            double e = 0;
            for (int k = 0; k <= 256; ++k) e += bank[m][k] * power[k];
            ASSERT_NEAR(r.mel[t * 80 + m], std::log(e + 5.9604645e-8), 2e-3) << "frame " << t << " mel " << m;
        }
    }
}

TEST(AudioMelSpectrogram, PreEmphasisRunsOnAcrossBuffers) {
    // The first 240 samples decay by the pre-emphasis factor, so their pre-emphasised
    // values are zero: the whole signal's frame centred on sample 240 then sees exactly
    // what the second buffer's first frame sees, provided the seam sample is passed on.
    Mel mel(16000, 40, 512, 80, 400, 0.97f);
    std::vector<float> audio(240);
    for (int k = 0; k < 240; ++k) audio[k] = static_cast<float>(std::pow(0.97, k - 239));
    const auto tail = noise(1600, 3);
    audio.insert(audio.end(), tail.begin(), tail.end());
    const auto whole = mel.computeFlatTransposed(audio, 0);
    const auto joined = mel.computeFlatTransposed(tail, audio[239]);
    const auto cut = mel.computeFlatTransposed(tail, 0.0f);
    float seamError = 0, cutError = 0;
    for (int m = 0; m < 40; ++m) {
        seamError = std::max(seamError, std::fabs(joined.mel[m] - whole.mel[3 * 40 + m]));
        cutError = std::max(cutError, std::fabs(cut.mel[m] - whole.mel[3 * 40 + m]));
    }
    EXPECT_LT(seamError, 1e-3f);
    EXPECT_GT(cutError, 1e-2f);
    // computeFlat takes the previous sample the same way.
    const auto flatJoined = mel.computeFlat(tail, audio[239]);
    for (int m = 0; m < 40; ++m) EXPECT_EQ(flatJoined.mel[m * flatJoined.numFrames], joined.mel[m]);
}

TEST(AudioMelSpectrogram, ZeroPreEmphasisCopiesTheAudio) {
    const auto audio = noise(1600);
    Mel plain(16000, 40, 512, 160, 400, 0.0f);
    Mel emphasised(16000, 40, 512, 160, 400, 0.97f);
    const auto a = plain.computeFlatTransposed(audio, 0.9f);
    const auto b = emphasised.computeFlatTransposed(audio, 0.9f);
    EXPECT_NE(a.mel, b.mel);
    // lastAudioSample plays no part without pre-emphasis.
    EXPECT_EQ(a.mel, plain.computeFlatTransposed(audio, -0.4f).mel);
}

TEST(AudioMelSpectrogram, HannWindows) {
    const auto sym = Mel::hannWindow(400, false);
    EXPECT_EQ(sym[0], 0.0f);
    EXPECT_NEAR(sym[399], 0.0f, 1e-6f);
    EXPECT_EQ(sym[199], sym[200]);
    EXPECT_LT(sym[199], 1.0f);
    EXPECT_GT(sym[199], 0.9999f);
    for (int i = 1; i < 199; ++i) ASSERT_LT(sym[i], sym[i + 1]);
    const auto per = Mel::hannWindow(400, true);
    EXPECT_EQ(per[0], 0.0f);
    EXPECT_EQ(per[200], 1.0f);
    // The single-precision constant is 0x40C90FDA, applied as (i * c) / D.
    const float c = std::bit_cast<float>(0x40C90FDAu);
    EXPECT_EQ(bits(per[37]), bits((1.0f - std::cos((37.0f * c) / 400.0f)) * 0.5f));
    Mel mel(16000, 128, 512, 160, 400, 0.97f, 1, 5.9604645e-8f, Mel::LogFloorMode::additive, true);
    EXPECT_EQ(mel.getHannWindow(), per);
}

TEST(AudioMelSpectrogram, SlaneyScaleConstants) {
    EXPECT_EQ(bits(Mel::hzToMel(1000)), 0x41700001u);
    EXPECT_EQ(bits(Mel::hzToMel(200)), bits(200.0f / std::bit_cast<float>(0x42855555u)));
    EXPECT_EQ(Mel::melToHz(Mel::hzToMel(0)), 0.0f);
    EXPECT_NEAR(Mel::melToHz(Mel::hzToMel(4000)), 4000.0f, 0.01f);
    EXPECT_NEAR(Mel::hzToMel(6400), std::bit_cast<float>(0x41700001u) + 27.0f, 1e-4f);
}

TEST(AudioMelSpectrogram, FilterbankOfTheStandardFrontEnd) {
    Mel mel;
    const auto bank = mel.getFilterbank();
    ASSERT_EQ(bank.size(), 128u);
    ASSERT_EQ(bank[0].size(), 257u);
    // the default front end is the 16 kHz one: bins 31.25 Hz apart, bands up to 8 kHz
    EXPECT_EQ(bank, Mel::melFilterbank(512, 128, 16000, 0.0f, 8000.0f));
    // Lowest band edges.
    const float top = Mel::hzToMel(8000);
    const float expected[] = {0.0f, 23.38f, 46.77f, 70.15f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(Mel::melToHz((top * static_cast<float>(i)) / 129.0f), expected[i], 0.01f);
    int single = 0;
    for (int j = 0; j < 128; ++j) {
        EXPECT_EQ(bank[j][0], 0.0f) << j;
        int nonZero = 0;
        for (float w : bank[j]) nonZero += w != 0.0f;
        EXPECT_GT(nonZero, 0) << "band " << j << " is empty";
        single += nonZero == 1;
    }
    EXPECT_EQ(single, 25);
    for (int k = 0; k < 257; ++k)
        if (k != 1) {
            EXPECT_EQ(bank[0][k], 0.0f);
        }
    EXPECT_NEAR(bank[0][1], 0.02838f, 5e-5f);
}

// One band from 0 to 64 Hz (all below 1 kHz, where the scale is linear) over bins 8 Hz apart:
// the triangle rises from its left edge, peaks at 2 / (right - left) on the bin at its centre,
// and falls to its right edge.
TEST(AudioMelSpectrogram, ABinOnABandsCentreCarriesItsPeak) {
    const auto bank = Mel::melFilterbank(16, 1, 128, 0.0f, 64.0f);
    ASSERT_EQ(bank.size(), 1u);
    ASSERT_EQ(bank[0].size(), 9u);
    const float peak = 2.0f / 64.0f;
    for (int k = 0; k <= 8; ++k) {
        const float f = 8.0f * static_cast<float>(k);
        EXPECT_NEAR(bank[0][k], peak * (1.0f - std::fabs(f - 32.0f) / 32.0f), 1e-6f) << f << " Hz";
    }
    EXPECT_FLOAT_EQ(bank[0][4], peak);
}

TEST(AudioMelSpectrogram, ToneLandsInItsBand) {
    Mel mel;
    std::vector<float> tone(16000);
    for (int i = 0; i < 16000; ++i) tone[i] = 0.5f * std::sin(2 * M_PI * 1000 * i / 16000.0);
    const auto r = mel.computeFlat(tone, 0);
    const auto bank = mel.getFilterbank();
    // The band with the largest weight on bin 32 (1000 Hz) carries the most energy.
    int bandOfTone = 0;
    for (int j = 1; j < 128; ++j)
        if (bank[j][32] > bank[bandOfTone][32]) bandOfTone = j;
    const int t = 50;
    int loudest = 0;
    for (int m = 1; m < 128; ++m)
        if (r.mel[m * r.numFrames + t] > r.mel[loudest * r.numFrames + t]) loudest = m;
    EXPECT_EQ(loudest, bandOfTone);
}

TEST(AudioMelSpectrogram, FloorModes) {
    std::vector<float> silence(1600, 0.0f);
    Mel additive(16000, 20, 512, 160, 400, 0.97f, 1, 1e-10f, Mel::LogFloorMode::additive);
    Mel clamped(16000, 20, 512, 160, 400, 0.0f, 1, 1e-10f, Mel::LogFloorMode::clamped, true);
    for (float v : additive.computeFlat(silence, 0).mel) ASSERT_EQ(v, std::log(0.0f + 1e-10f));
    for (float v : clamped.computeFlatTransposed(silence, 0).mel) ASSERT_EQ(v, std::log(1e-10f));
    const auto loud = noise(1600);
    const auto c = clamped.computeFlatTransposed(loud, 0);
    for (float v : c.mel) ASSERT_GE(v, std::log(1e-10f));
}

TEST(AudioMelSpectrogram, PlainPath) {
    Mel mel(16000, 64, 512, 160, 400, 0.97f);
    EXPECT_EQ(mel.compute(std::vector<float>(399 - 160, 0.1f)).melLength, 0);
    EXPECT_TRUE(mel.compute({}).mel.empty());
    const auto audio = noise(2000);
    const auto r = mel.compute(audio);
    ASSERT_EQ(r.melLength, (2000 - 400) / 160 + 1);
    ASSERT_EQ(r.mel.size(), 1u);
    ASSERT_EQ(r.mel[0].size(), 64u);
    ASSERT_EQ(r.mel[0][0].size(), static_cast<std::size_t>(r.melLength));
    // No pre-emphasis and no padding: with a window that fills the DFT, the plain path
    // equals the pre-padded flat path without pre-emphasis.
    Mel full(16000, 64, 400, 160, 400, 0.0f);
    const auto plain = full.compute(audio);
    const auto flat = full.computeFlatTransposed(audio, 0, Mel::PaddingMode::prePadded);
    ASSERT_EQ(plain.melLength, flat.melLength);
    for (int t = 0; t < plain.melLength; ++t)
        for (int m = 0; m < 64; ++m) ASSERT_NEAR(plain.mel[0][m][t], flat.mel[t * 64 + m], 1e-5) << t << "," << m;
}

TEST(AudioMelSpectrogram, OddAndTinyTransformLengthsDoNotCrash) {
    Mel odd(8000, 10, 201, 80, 201, 0.5f);
    const auto r = odd.computeFlat(noise(800), 0);
    EXPECT_EQ(r.melLength, (800 + 2 * 100 - 201) / 80 + 1);
    Mel none(16000, 4, 0, 160, 0, 0.97f);
    const auto z = none.computeFlat(noise(320), 0);
    for (float v : z.mel) EXPECT_EQ(v, kLnFloor);
}
