#include "speech/TTS/LuxTts/LuxTtsError.hpp"
#include "speech/TTS/LuxTts/LuxTtsMelExtractor.hpp"
#include "speech/TTS/LuxTts/LuxTtsSolver.hpp"
#include "speech/TTS/LuxTts/LuxTtsSynthesizer.hpp"
#include "speech/TTS/LuxTts/LuxTtsTokenizer.hpp"

#include "platform/SystemLog.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace ostrel {
namespace {

std::string luxFrontPartsError(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(LuxTtsError, DescriptionsCarryTheirPrefixes) {
    EXPECT_STREQ(LuxTtsError::notInitialized().what(), "LuxTTS is not initialized. Call initialize() first.");
    EXPECT_STREQ(LuxTtsError::corruptedModel("gpu/FmDecoder.mlmodelc", "bad").what(),
                 "LuxTTS model gpu/FmDecoder.mlmodelc failed to load: bad");
    EXPECT_STREQ(LuxTtsError::inferenceFailed("Vocoder282", "no audio output").what(),
                 "LuxTTS inference failed at Vocoder282: no audio output");
    EXPECT_STREQ(LuxTtsError::degenerateDuration(10, 20).what(),
                 "LuxTTS duration estimate is degenerate: features length 10 < token count 20 yields < 1 frame per "
                 "token, which would collapse every frame onto the pad slot (prompt too short or too many tokens)");
}

TEST(LuxTtsMelExtractor, FrameCountsAndSilenceFloor) {
    const LuxTtsMelExtractor mel;
    EXPECT_TRUE(mel.extract(std::vector<float>(127, 0.5f)).empty());
    EXPECT_TRUE(mel.extract(std::vector<float>{}).empty());
    EXPECT_EQ(mel.extract(std::vector<float>(128, 0.5f)).size(), 1u);
    EXPECT_EQ(mel.extract(std::vector<float>(384, 0.5f)).size(), 2u);
    EXPECT_EQ(LuxTtsMelExtractor::frameCount(120000), 469u);
    const auto silent = mel.extract(std::vector<float>(1000, 0.0f));
    ASSERT_EQ(silent.size(), 4u);
    for (const auto& frame : silent)
        for (const float v : frame) EXPECT_NEAR(v, -16.118095f, 1e-5f);
}

TEST(LuxTtsMelExtractor, ReflectionPaddingClampsIntoShortSignals) {
    std::vector<float> a(600), b(100);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<float>(i);
    const auto pa = LuxTtsMelExtractor::reflectPad(a);
    EXPECT_EQ(pa[0], 512.0f);
    EXPECT_EQ(pa[511], 1.0f);
    EXPECT_EQ(pa[512 + 600], 598.0f);
    EXPECT_EQ(pa.back(), 87.0f);
    const auto pb = LuxTtsMelExtractor::reflectPad(b);
    EXPECT_EQ(pb[0], 99.0f);
    EXPECT_EQ(pb[413], 99.0f);
    EXPECT_EQ(pb[414], 98.0f);
    EXPECT_EQ(pb[511], 1.0f);
    EXPECT_EQ(pb[612], 98.0f);
    EXPECT_EQ(pb[612 + 98], 0.0f);
    EXPECT_EQ(pb.back(), 0.0f);
}

TEST(LuxTtsMelExtractor, WindowAndFilterbankShapes) {
    const auto& w = LuxTtsMelExtractor::hannWindow();
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[512], 1.0f);
    const auto& bank = LuxTtsMelExtractor::melFilterbank();
    ASSERT_EQ(bank.size(), 100u * 513u);
    for (int j = 0; j < 100; ++j) {
        float peak = 0.0f;
        for (int k = 0; k < 513; ++k) peak = std::max(peak, bank[static_cast<std::size_t>(j * 513 + k)]);
        EXPECT_GT(peak, 0.0f) << j;
        EXPECT_LE(peak, 1.0f) << j;
    }
    // A 1 kHz tone is loudest in the band around 1 kHz.
    std::vector<float> s(24000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * i / 24000.0f);
    const auto frames = LuxTtsMelExtractor().extract(s);
    const auto& mid = frames[frames.size() / 2];
    const auto best = std::max_element(mid.begin(), mid.end()) - mid.begin();
    const double melMax = 2595.0 * std::log10(1.0 + 12000.0 / 700.0);
    const double centre = 700.0 * (std::pow(10.0, melMax * (best + 1) / 101.0 / 2595.0) - 1.0);
    EXPECT_NEAR(centre, 1000.0, 80.0);
}

// The log-mel of a short, rich signal matches the analysis written out from its definition: the
// mirrored padding, the periodic Hann window, the unnormalised DFT's magnitude, the HTK triangles
// from 0 Hz to 12 kHz and the floor before the natural logarithm.
TEST(LuxTtsMelExtractor, ValuesMatchTheAnalysisWrittenOut) {
    const int a = 700;
    std::vector<float> audio(a);
    for (int i = 0; i < a; ++i)
        audio[std::size_t(i)] = 0.3f * std::sin(0.37f * float(i)) + 0.2f * std::sin(0.011f * float(i) * float(i) / 10.0f) +
                                0.1f * float((i * 7919) % 101 - 50) / 50.0f;
    const auto frames = LuxTtsMelExtractor().extract(audio);
    ASSERT_EQ(frames.size(), std::size_t((a + 128) / 256));

    std::vector<double> padded(std::size_t(a + 1024));
    for (int i = 0; i < a; ++i) padded[std::size_t(512 + i)] = audio[std::size_t(i)];
    for (int k = 0; k < 512; ++k) padded[std::size_t(k)] = audio[std::size_t(std::min(a - 1, 512 - k))];
    for (int j = 0; j < 512; ++j) padded[std::size_t(512 + a + j)] = audio[std::size_t(std::max(a - 2 - j, 0))];
    const double pi = 3.14159265358979323846;
    const double melMax = 2595.0 * std::log10(1.0 + 12000.0 / 700.0);
    std::vector<double> edge(102);
    for (int i = 0; i < 102; ++i) edge[std::size_t(i)] = 700.0 * (std::pow(10.0, melMax * i / 101.0 / 2595.0) - 1.0);
    for (std::size_t t = 0; t < frames.size(); ++t) {
        std::vector<double> magnitude(513);
        for (int k = 0; k < 513; ++k) {
            double re = 0, im = 0;
            for (int n = 0; n < 1024; ++n) {
                const double x = padded[256 * t + std::size_t(n)] * 0.5 * (1.0 - std::cos(2.0 * pi * n / 1024.0));
                re += x * std::cos(2.0 * pi * k * n / 1024.0);
                im -= x * std::sin(2.0 * pi * k * n / 1024.0);
            }
            magnitude[std::size_t(k)] = std::sqrt(re * re + im * im);
        }
        for (int j = 0; j < 100; ++j) {
            double mel = 0;
            for (int k = 0; k < 513; ++k) {
                const double b = 12000.0 * k / 512.0, lo = edge[std::size_t(j)], mid = edge[std::size_t(j + 1)],
                             hi = edge[std::size_t(j + 2)];
                const double w = std::min((b - lo) / (mid - lo), (hi - b) / (hi - mid));
                if (w > 0) mel += w * magnitude[std::size_t(k)];
            }
            EXPECT_NEAR(frames[t][std::size_t(j)], std::log(std::max(mel, 1e-7)), 2e-3) << "frame " << t << " band " << j;
        }
    }
}

TEST(LuxTtsTokenizer, TableErrors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"_\t0\na 1\n", "LuxTTS tokenizer failure: malformed tokens.txt line: a 1"},
        {"_\t0\r\na\t1\r\n", "LuxTTS tokenizer failure: malformed tokens.txt line: _\t0\r"},
        {"_\t0\na\t\n", "LuxTTS tokenizer failure: malformed tokens.txt line: a\t"},
        {"_\t0\na\t1x\n", "LuxTTS tokenizer failure: malformed tokens.txt line: a\t1x"},
        {"_\t0\na\t1\na\t2\n", "LuxTTS tokenizer failure: duplicate token: a"},
        {"a\t1\n", "LuxTTS tokenizer failure: tokens.txt has no pad token '_'"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(luxFrontPartsError([&] { LuxTtsTokenizer::fromText(text); }), message);
    const auto t = LuxTtsTokenizer::fromText("\n_\t-3\nb\t+7\nc\t7\n\n");
    EXPECT_EQ(t.padId(), -3);
    EXPECT_EQ(t.vocabSize(), 3u);
    // Ids span the signed 64-bit range, no further.
    EXPECT_EQ(LuxTtsTokenizer::fromText("_\t9223372036854775807\n").padId(), INT64_MAX);
    EXPECT_EQ(LuxTtsTokenizer::fromText("_\t-9223372036854775808\n").padId(), INT64_MIN);
    for (const std::string id : {"9223372036854775808", "-9223372036854775809", "+", "-", "1 ", "--1"})
        EXPECT_EQ(luxFrontPartsError([&] { LuxTtsTokenizer::fromText("_\t" + id + "\n"); }),
                  "LuxTTS tokenizer failure: malformed tokens.txt line: _\t" + id)
            << id;
    EXPECT_NE(luxFrontPartsError([] { LuxTtsTokenizer(std::filesystem::path("/nonexistent/tokens.txt")); })
                  .find("LuxTTS tokenizer failure: cannot read /nonexistent/tokens.txt: "),
              std::string::npos);
}

TEST(LuxTtsTokenizer, ScalarLookupsAndOneWarningPerMissingSymbol) {
    platform::SystemLog::shared().setEcho([](const std::string&) {});
    platform::SystemLog::shared().clear();
    const auto t = LuxTtsTokenizer::fromText("_\t0\na\t1\n\u02C8\t3\n");
    EXPECT_EQ(t.tokenIds("\u02C8a"), (std::vector<std::int64_t>{3, 1}));
    EXPECT_EQ(t.tokenIds("azqaz"), (std::vector<std::int64_t>{1, 1}));
    bool found = false;
    for (const auto& e : platform::SystemLog::shared().entries())
        if (e.category == "LuxTtsTokenizer") found = found || e.message == "Skipped OOV phoneme tokens: q z";
    EXPECT_TRUE(found);
    EXPECT_EQ(t.tokenIds(std::vector<std::string>{"a", "zz", "_"}), (std::vector<std::int64_t>{1, 0}));
    // Scalars of two, three and four bytes are one lookup each, also at the end of the string; a
    // sequence cut short is a symbol per byte.
    const auto wide = LuxTtsTokenizer::fromText("_\t0\na\t1\n\u02C8\t3\n\u1D7B\t5\n\U0001F600\t6\n");
    EXPECT_EQ(wide.tokenIds("\u1D7B\U0001F600a\u02C8"), (std::vector<std::int64_t>{5, 6, 1, 3}));
    EXPECT_EQ(wide.tokenIds("a\U0001F600"), (std::vector<std::int64_t>{1, 6}));
    EXPECT_EQ(wide.tokenIds("a\u1D7B"), (std::vector<std::int64_t>{1, 5}));
    EXPECT_EQ(wide.tokenIds(std::string("a\xE1\xB5")), (std::vector<std::int64_t>{1}));
    platform::SystemLog::shared().setEcho(nullptr);
}

TEST(LuxTtsSolver, GridIndexAndUpdate) {
    const auto grid = LuxTtsSolver::timeSteps(4, 0.5);
    ASSERT_EQ(grid.size(), 5u);
    EXPECT_DOUBLE_EQ(grid[1], 0.14285714285714285);
    EXPECT_DOUBLE_EQ(grid[2], 0.3333333333333333);
    EXPECT_DOUBLE_EQ(grid[3], 0.6);
    EXPECT_DOUBLE_EQ(grid[4], 1.0);
    EXPECT_EQ(LuxTtsSolver::tokensIndex(3, 8), (std::vector<std::int64_t>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(luxFrontPartsError([] { LuxTtsSolver::tokensIndex(5, 4); }).rfind("LuxTTS duration estimate is degenerate", 0), 0u);
    EXPECT_EQ(LuxTtsSolver::featuresLength(100, 10, 10, 1.0), 200);
    EXPECT_EQ(LuxTtsSolver::featuresLength(100, 10, 10, 0.5), 300);
    EXPECT_EQ(LuxTtsSolver::featuresLength(100, 3, 1, 1.0), 134);  // rounded up
    // An estimate too large for a 64-bit integer is refused, not converted.
    EXPECT_THROW(LuxTtsSolver::featuresLength(100, 1, 200, 1e-30), std::out_of_range);
    const auto x = LuxTtsSolver::anchorEulerUpdate({1.0}, {2.0}, 0.25, 0.5, false);
    EXPECT_DOUBLE_EQ(x[0], 0.5 * (1.0 - 0.5) + 0.5 * (1.0 + 1.5));
    EXPECT_DOUBLE_EQ(LuxTtsSolver::anchorEulerUpdate({1.0}, {2.0}, 0.25, 1.0, true)[0], 2.5);
    const auto two = LuxTtsSolver::anchorEulerUpdate({1.0, -1.0}, {2.0, 4.0}, 0.25, 0.5, false);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[1], 0.5 * (-1.0 - 1.0) + 0.5 * (-1.0 + 3.0));
    // The velocity must be as long as the sample.
    EXPECT_THROW(LuxTtsSolver::anchorEulerUpdate({1.0, 2.0}, {1.0}, 0.25, 0.5, false), std::out_of_range);
}

TEST(LuxTtsSynthesizer, FrameEstimateAndSpeedText) {
    EXPECT_EQ(LuxTtsSynthesizer::generatedFrames(100, 10, 10, 1.0f), 100);
    EXPECT_EQ(LuxTtsSynthesizer::generatedFrames(100, 10, 10, 2.0f), 50);
    EXPECT_EQ(LuxTtsSynthesizer::generatedFrames(100, 10, 10, 0.5f), 200);
    // A speed so small that the estimate would overflow is refused, not converted.
    for (const float speed : {1e-30f, 1e-45f})
        EXPECT_EQ(luxFrontPartsError([&] { LuxTtsSynthesizer::generatedFrames(100, 1, 200, speed); })
                      .rfind("LuxTTS input exceeds the fixed CoreML shape bucket: frame estimate for speed ", 0),
                  0u);
    EXPECT_EQ(LuxTtsSynthesizer::speedText(0.0f), "0.0");
    EXPECT_EQ(LuxTtsSynthesizer::speedText(-1.0f), "-1.0");
    EXPECT_EQ(LuxTtsSynthesizer::speedText(0.25f), "0.25");
}

TEST(LuxTtsNoise, SeedZeroStandsForTheFixedSeedAndDrawsAreExact) {
    LuxTtsNoise a(0), b(0xDEADBEEFCAFEBABEull);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a.gaussian(), b.gaussian());
    LuxTtsNoise c(42);
    std::uint64_t s = 42 + 0x9E3779B97F4A7C15ull;
    auto mix = [](std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    const double u1 = static_cast<double>(mix(s) >> 11) * 0x1.0p-53;
    s += 0x9E3779B97F4A7C15ull;
    const double u2 = static_cast<double>(mix(s) >> 11) * 0x1.0p-53;
    EXPECT_EQ(c.gaussian(), static_cast<float>(std::cos(6.283185307179586 * u2) * std::sqrt(-2.0 * std::log(u1))));
}

}  // namespace
}  // namespace ostrel
