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
