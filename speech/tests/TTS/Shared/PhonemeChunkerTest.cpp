#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "speech/TTS/Shared/AudioPostProcessor.hpp"
#include "speech/TTS/Shared/PhonemeChunker.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel {
namespace {

using Chunks = std::vector<std::string>;

TEST(PhonemeChunkerTest, CutsAtTheLastBlankOrMarkOfEachWindow) {
    struct Case {
        std::string text;
        int maxLength;
        Chunks expected;
    };
    const std::vector<Case> cases{
        {"a b c", 10, {"a b c"}},
        {"   ", 3, {}},
        {"   ", 8, {}},
        {"", 4, {}},
        {"hello, world foo", 8, {"hello,", "world", "foo"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"abcd ef gh", 5, {"abcd", "ef gh"}},  // a rest of exactly the limit is the last chunk
        {"abc", 1, {"a", "b", "c"}},  // the smallest limit: one character a chunk
        {"ab", 0, {"a", "b"}},         // and a limit below it counts as 1
        {",abcdefgh", 4, {",abc", "defg", "h"}},
        {"one. two three", 6, {"one.", "two", "three"}},
        {"ab…cd—ef", 3, {"ab…", "cd—", "ef"}},
        {"  ðə kæt sæt  ", 5, {"ðə", "kæt", "sæt"}},
    };
    for (const auto& c : cases) EXPECT_EQ(PhonemeChunker::chunk(c.text, c.maxLength), c.expected) << c.text;
}

TEST(PhonemeChunkerTest, ChunksNeverExceedTheLimit) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "ðə kwɪk, bɹaʊn fɑks ";
    for (const auto& c : PhonemeChunker::chunk(text, 24)) {
        EXPECT_FALSE(c.empty());
        EXPECT_LE(tts_text::graphemes(c).size(), 24u);
    }
}

TEST(AudioPostProcessorTest, ShortInputsPassUnchanged) {
    std::vector<float> one{0.5f};
    AudioPostProcessor::applyTtsPostProcessing(one, 24000, -6, true);
    EXPECT_EQ(one, std::vector<float>{0.5f});
    std::vector<float> two{0.5f, -0.25f};
    AudioPostProcessor::deEss(two, 24000, 6000, -6);
    EXPECT_EQ(two, (std::vector<float>{0.5f, -0.25f}));
    // Three samples are enough for the shelf, two for the one-pole filters.
    std::vector<float> three{1.0f, 0.0f, 0.0f};
    AudioPostProcessor::deEss(three, 24000, 6000, -6);
    EXPECT_LT(three[0], 0.9f);
    std::vector<float> pair{0.5f, -0.25f};
    AudioPostProcessor::smoothHighFrequencies(pair, 24000, 10000);
    EXPECT_NE(pair[1], -0.25f);
}

TEST(AudioPostProcessorTest, HighPassTakesAConstantSignalToZero) {
    std::vector<float> s(100, 0.7f);
    AudioPostProcessor::removeRumble(s, 24000, 80);
    EXPECT_FLOAT_EQ(s[0], 0.7f);
    for (std::size_t i = 1; i < s.size(); ++i) EXPECT_EQ(s[i], 0.0f);
}

TEST(AudioPostProcessorTest, DefaultProcessingOnlyRemovesRumble) {
    std::vector<float> s;
    for (int i = 0; i < 256; ++i) s.push_back(std::sin(0.3f * i) + 0.2f);
    auto rumble = s;
    AudioPostProcessor::removeRumble(rumble, 24000, 80);
    AudioPostProcessor::applyTtsPostProcessing(s, 24000, 0, false);
    EXPECT_EQ(s, rumble);
}

TEST(AudioPostProcessorTest, ADeEssingAmountShelvesEvenThreeSamplesAfterTheRumble) {
    std::vector<float> s{1.0f, 0.0f, 0.0f};
    auto rumble = s;
    AudioPostProcessor::removeRumble(rumble, 24000, 80);
    auto shelved = rumble;
    AudioPostProcessor::deEss(shelved, 24000, 6000, -6);
    ASSERT_NE(shelved, rumble);
    AudioPostProcessor::applyTtsPostProcessing(s, 24000, -6, false);
    EXPECT_EQ(s, shelved);
}

TEST(AudioPostProcessorTest, TheShelfIsTheCookbookHighShelfStartingFromRest) {
    // The impulse response of the shelf, from the cookbook coefficients worked out here in double
    // precision: y0 = b0, y1 = b1 - a1 y0, y2 = b2 - a1 y1 - a2 y0, y3 = -a1 y2 - a2 y1. At 44.1 kHz,
    // as at any rate but four times the cutoff, cos(w0) is not 0, so every term of the formulas counts.
    const double rate = 44100, cutoff = 6000, db = -9;
    const double A = std::pow(10.0, db / 40), w0 = cutoff * 6.283185 / rate, alpha = std::sin(w0) / 1.414;
    const double cs = std::cos(w0), sq = 2 * std::sqrt(A) * alpha;
    const double a0 = (A + 1) - (A - 1) * cs + sq;
    const double b0 = A * ((A + 1) + (A - 1) * cs + sq) / a0, b1 = -2 * A * ((A - 1) + (A + 1) * cs) / a0;
    const double b2 = A * ((A + 1) + (A - 1) * cs - sq) / a0, a1 = 2 * ((A - 1) - (A + 1) * cs) / a0;
    const double a2 = ((A + 1) - (A - 1) * cs - sq) / a0;
    std::vector<double> expected{b0};
    expected.push_back(b1 - a1 * expected[0]);
    expected.push_back(b2 - a1 * expected[1] - a2 * expected[0]);
    expected.push_back(-a1 * expected[2] - a2 * expected[1]);
    std::vector<float> impulse{1.0f, 0.0f, 0.0f, 0.0f};
    AudioPostProcessor::deEss(impulse, float(rate), float(cutoff), float(db));
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(impulse[i], expected[i], 1e-5) << i;

    // A shelf passes a constant at unit gain and cuts the highest frequency by the whole amount.
    std::vector<float> constant(400, 0.5f), nyquist;
    for (int i = 0; i < 400; ++i) nyquist.push_back(i % 2 ? -0.5f : 0.5f);
    AudioPostProcessor::deEss(constant, float(rate), float(cutoff), float(db));
    AudioPostProcessor::deEss(nyquist, float(rate), float(cutoff), float(db));
    EXPECT_NEAR(constant.back(), 0.5, 1e-4);
    EXPECT_NEAR(std::fabs(nyquist.back()), 0.5 * std::pow(10.0, db / 20), 1e-4);
}

TEST(AudioPostProcessorTest, TheLowPassKeepsAConstantAndFollowsAStepOnePoleAtATime) {
    const float rate = 24000, cutoff = 10000;
    std::vector<float> constant(50, 0.3f);
    AudioPostProcessor::smoothHighFrequencies(constant, rate, cutoff);
    for (float v : constant) EXPECT_NEAR(v, 0.3f, 1e-6f);
    // From a first sample of 0, a step to 1 is followed as 1 - (1 - e)^n, e = dt / (dt + RC).
    std::vector<float> step(8, 1.0f);
    step[0] = 0.0f;
    AudioPostProcessor::smoothHighFrequencies(step, rate, cutoff);
    const double rc = 1.0 / (cutoff * 6.283185), dt = 1.0 / rate, e = dt / (dt + rc);
    for (std::size_t n = 0; n < step.size(); ++n) EXPECT_NEAR(step[n], 1 - std::pow(1 - e, double(n)), 1e-5) << n;
}

TEST(AudioPostProcessorTest, ShelfCutsHighFrequenciesAndKeepsLowOnes) {
    auto rms = [](const std::vector<float>& v) {
        double sum = 0;
        for (std::size_t i = v.size() / 2; i < v.size(); ++i) sum += double(v[i]) * v[i];
        return std::sqrt(sum / (v.size() / 2));
    };
    std::vector<float> high, low;
    for (int i = 0; i < 4800; ++i) {
        high.push_back(std::sin(2 * 3.14159265f * 10000 * i / 24000));
        low.push_back(std::sin(2 * 3.14159265f * 200 * i / 24000));
    }
    const double highBefore = rms(high), lowBefore = rms(low);
    AudioPostProcessor::deEss(high, 24000, 6000, -12);
    AudioPostProcessor::deEss(low, 24000, 6000, -12);
    EXPECT_LT(rms(high), highBefore * 0.4);
    EXPECT_NEAR(rms(low), lowBefore, lowBefore * 0.05);
    std::vector<float> smooth = high;
    AudioPostProcessor::smoothHighFrequencies(smooth, 24000, 10000);
    EXPECT_EQ(smooth.size(), high.size());
}

}  // namespace
}  // namespace ostrel
