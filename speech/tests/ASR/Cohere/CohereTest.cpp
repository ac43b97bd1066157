#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <optional>

#include "ASR/Cohere/support/TinyCohere.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Cohere/CohereAsrError.hpp"
#include "speech/ASR/Cohere/CoherePipeline.hpp"
#include "support/TestEnvironment.hpp"

#include <nlohmann/json.hpp>

using namespace ostrel;
using namespace ostrel::testing;
using platform::ml::testing::TempFolder;
using Language = CohereAsrConfig::Language;
using Tokens = CoherePipeline::Tokens;
namespace fs = std::filesystem;

namespace {

std::vector<float> noise(std::size_t n, unsigned seed = 7) {
    std::vector<float> out(n);
    unsigned s = seed;
    for (auto& v : out) {
        s = s * 1103515245u + 12345u;
        v = static_cast<float>((s >> 8) & 0xFFFF) / 65536.0f - 0.5f;
    }
    return out;
}

std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(CohereConfigTest, LanguagesAndPrompts) {
    EXPECT_EQ(cohereLanguage::fromRawValue("en"), Language::english);
    for (const char* bad : {"EN", "en-US", "eng", " en", ""}) EXPECT_FALSE(cohereLanguage::fromRawValue(bad)) << bad;
    EXPECT_EQ(cohereLanguage::promptSequence(Language::korean), (Tokens{13764, 7, 4, 16, 110, 110, 5, 9, 11, 13}));
    EXPECT_EQ(cohereLanguage::promptSequence(Language::arabic), (Tokens{13764, 7, 4, 16, 28, 28, 5, 9, 11, 13}));
    struct Row {
        Language language;
        const char* raw;
        const char* name;
        std::int64_t token;
    };
    const std::vector<Row> rows{
        {Language::english, "en", "English", 62},     {Language::french, "fr", "French", 69},
        {Language::german, "de", "German", 76},       {Language::spanish, "es", "Spanish", 169},
        {Language::italian, "it", "Italian", 97},     {Language::portuguese, "pt", "Portuguese", 149},
        {Language::dutch, "nl", "Dutch", 60},         {Language::polish, "pl", "Polish", 148},
        {Language::greek, "el", "Greek", 77},         {Language::arabic, "ar", "Arabic", 28},
        {Language::japanese, "ja", "Japanese", 98},   {Language::chinese, "zh", "Chinese", 50},
        {Language::vietnamese, "vi", "Vietnamese", 194}, {Language::korean, "ko", "Korean", 110}};
    ASSERT_EQ(cohereLanguage::allCases().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(cohereLanguage::allCases()[i], r.language) << r.raw;
        EXPECT_EQ(cohereLanguage::fromRawValue(r.raw), r.language) << r.raw;
        EXPECT_EQ(cohereLanguage::rawValue(r.language), r.raw);
        EXPECT_EQ(cohereLanguage::englishName(r.language), r.name);
        EXPECT_EQ(cohereLanguage::tokenId(r.language), r.token) << r.raw;
        EXPECT_EQ(cohereLanguage::promptSequence(r.language), (Tokens{13764, 7, 4, 16, r.token, r.token, 5, 9, 11, 13})) << r.raw;
    }
    EXPECT_EQ(CohereAsrConfig::chunkHopSeconds(), 30.0f);
    EXPECT_EQ(CohereAsrConfig::maxAudioSeconds, 35.0f);
    EXPECT_EQ(CohereAsrConfig::maxSamples / CohereAsrConfig::MelSpec::hopLength, 3500);
}

class CohereMelTest : public ::testing::Test {
protected:
    CohereMelSpectrogram mel{CohereMelSpectrogram::Config::forCohereModels()};
};

TEST_F(CohereMelTest, WindowSizes) {
    EXPECT_EQ(mel.nFFT(), 512);
    const auto& w = mel.paddedWindow();
    for (int i = 0; i < 56; ++i) {
        EXPECT_EQ(w[static_cast<std::size_t>(i)], 0.0f);
        EXPECT_EQ(w[static_cast<std::size_t>(511 - i)], 0.0f);
    }
    EXPECT_GT(w[57], 0.0f);
    auto config = CohereMelSpectrogram::Config::forCohereModels();
    config.winLength = 512;
    const CohereMelSpectrogram full(config);
    EXPECT_EQ(full.nFFT(), 512);
    EXPECT_GT(full.paddedWindow()[1], 0.0f);
    config.winLength = 513;
    EXPECT_EQ(CohereMelSpectrogram(config).nFFT(), 1024);
    config.winLength = 2;
    EXPECT_EQ(CohereMelSpectrogram(config).nFFT(), 2);
    // With fMin 0 the DC bin sits on the first band's lower edge and weighs nothing anywhere.
    for (const auto& band : mel.melFilter()) EXPECT_EQ(band[0], 0.0f);
    // Windows shorter than two samples use a one-point transform and still give frames.
    for (int length : {0, 1}) {
        config.winLength = length;
        const CohereMelSpectrogram tiny(config);
        EXPECT_EQ(tiny.nFFT(), 1) << length;
        EXPECT_EQ(tiny.compute(noise(1600)).validFrames, 10) << length;
    }
}

TEST_F(CohereMelTest, WindowIsASymmetricHannOf400SamplesInTheMiddle) {
    // 0.5 x (1 - cos(2 pi n / 399)) for n = 0 ... 399, starting at (512 - 400) / 2 = 56.
    const auto& w = mel.paddedWindow();
    ASSERT_EQ(w.size(), 512u);
    for (const auto& [n, expected] : std::vector<std::pair<int, double>>{{0, 0.0}, {133, 0.75}, {266, 0.75}, {399, 0.0}})
        EXPECT_NEAR(w[static_cast<std::size_t>(56 + n)], expected, 1e-5) << n;
    EXPECT_NEAR(w[56 + 100], 0.5 * (1 - std::cos(2 * M_PI * 100 / 399)), 1e-5);
    EXPECT_FLOAT_EQ(w[56 + 199], w[56 + 200]);
}

TEST_F(CohereMelTest, FilterBandsFollowTheSlaneyScale) {
    // Slaney mel: linear below 1 kHz (3 mels per 200 Hz), logarithmic above (27 mels per ln 6.4);
    // 130 points evenly spaced in mel from 0 Hz to 8 kHz, band b the triangle from point b over
    // b + 1 to b + 2, scaled by 2 / (upper - lower), on the bins of a 512-point transform at 16 kHz.
    auto toMel = [](double f) { return f < 1000 ? f * 3 / 200 : 15 + std::log(f / 1000) * 27 / std::log(6.4); };
    auto toHz = [](double m) { return m < 15 ? m * 200 / 3 : 1000 * std::exp((m - 15) * std::log(6.4) / 27); };
    std::vector<double> points(130);
    for (int j = 0; j < 130; ++j) points[static_cast<std::size_t>(j)] = toHz(j * toMel(8000) / 129);
    const auto& filter = mel.melFilter();
    ASSERT_EQ(filter.size(), 128u);
    for (std::size_t b = 0; b < 128; ++b) {
        ASSERT_EQ(filter[b].size(), 257u);
        const double L = points[b], C = points[b + 1], U = points[b + 2];
        std::vector<double> expected(257);
        for (std::size_t k = 0; k < 257; ++k) {
            const double F = 16000.0 * static_cast<double>(k) / 512;
            expected[k] = std::max(0.0, std::min((F - L) / (C - L), (U - F) / (U - C))) * 2 / (U - L);
        }
        const double peak = *std::max_element(expected.begin(), expected.end());
        for (std::size_t k = 0; k < 257; ++k) EXPECT_NEAR(filter[b][k], expected[k], 2e-4 * peak) << b << " " << k;
    }
}

TEST_F(CohereMelTest, TheConfigsFrontEndSettingsAreTheOnesItRuns) {
    const auto c = CohereMelSpectrogram::Config::forCohereModels();
    using S = CohereAsrConfig::MelSpec;
    EXPECT_EQ(S::nFFT, mel.nFFT());
    EXPECT_EQ(S::hopLength, c.hopLength);
    EXPECT_EQ(S::nMels, c.nMels);
    EXPECT_EQ(S::nMels, static_cast<std::int64_t>(mel.melFilter().size()));
    EXPECT_EQ(S::fMin, c.fMin);
    EXPECT_EQ(S::fMax, c.fMax);
    EXPECT_EQ(S::preemphasis, c.preemph);
    EXPECT_EQ(CohereAsrConfig::sampleRate, c.sampleRate);
    EXPECT_EQ(CohereAsrConfig::numMelBins, c.nMels);
}

TEST(CohereMelFilterTest, ALowerEdgeAboveZeroAndAnEmptyRange) {
    // 300 Hz to 4 kHz in 20 bands at 8 kHz, 256 points: the same Slaney spacing from the lower edge.
    auto toMel = [](double f) { return f < 1000 ? f * 3 / 200 : 15 + std::log(f / 1000) * 27 / std::log(6.4); };
    auto toHz = [](double m) { return m < 15 ? m * 200 / 3 : 1000 * std::exp((m - 15) * std::log(6.4) / 27); };
    const auto filter = CohereMelSpectrogram::slaneyMelFilter(8000, 256, 20, 300.0f, 4000.0f);
    ASSERT_EQ(filter.size(), 20u);
    const double low = toMel(300), high = toMel(4000);
    for (std::size_t b = 0; b < 20; ++b) {
        const double L = toHz(low + static_cast<double>(b) * (high - low) / 21), C = toHz(low + static_cast<double>(b + 1) * (high - low) / 21),
                     U = toHz(low + static_cast<double>(b + 2) * (high - low) / 21);
        ASSERT_EQ(filter[b].size(), 129u);
        for (std::size_t k = 0; k < 129; ++k) {
            const double F = 8000.0 * static_cast<double>(k) / 256;
            const double expected = std::max(0.0, std::min((F - L) / (C - L), (U - F) / (U - C))) * 2 / (U - L);
            EXPECT_NEAR(filter[b][k], expected, 2e-4 * 2 / (U - L)) << b << " " << k;
        }
    }
    // Lower and upper edge equal: bands of zero width weigh nothing (and are never NaN).
    for (const auto& band : CohereMelSpectrogram::slaneyMelFilter(16000, 512, 4, 1000.0f, 1000.0f))
        for (float w : band) EXPECT_EQ(w, 0.0f);
}

TEST_F(CohereMelTest, FilterBandsAreAreaNormalisedTriangles) {
    // Each band is a triangle of area 1 (in Hz) over its bins; bands spanning at least eight
    // bins are sampled finely enough for the sum of weight times bin width to show it.
    const double binHz = 16000.0 / 512.0;
    int checked = 0;
    for (std::size_t b = 0; b < mel.melFilter().size(); ++b) {
        const auto& row = mel.melFilter()[b];
        const auto nonzero = std::count_if(row.begin(), row.end(), [](float w) { return w > 0.0f; });
        if (nonzero < 8) continue;
        ++checked;
        EXPECT_NEAR(std::accumulate(row.begin(), row.end(), 0.0) * binHz, 1.0, 0.08) << b;
    }
    EXPECT_GT(checked, 15);
}

TEST_F(CohereMelTest, OneSecondGives101FramesWithTheLastZeroAndBandsOfMeanZero) {
    const auto out = mel.compute(noise(16000));
    EXPECT_EQ(out.validFrames, 100);
    ASSERT_EQ(out.mel.size(), 128u);
    for (const auto& band : out.mel) {
        ASSERT_EQ(band.size(), 101u);
        EXPECT_EQ(band[100], 0.0f);
        double mean = 0;
        for (int t = 0; t < 100; ++t) mean += band[static_cast<std::size_t>(t)];
        EXPECT_NEAR(mean / 100, 0.0, 1e-4);
        // Scaled by the sample deviation (divided by V - 1): the squares of the 100 values sum to 99.
        double squares = 0;
        for (int t = 0; t < 100; ++t) squares += double(band[static_cast<std::size_t>(t)]) * band[static_cast<std::size_t>(t)];
        EXPECT_NEAR(squares / 99, 1.0, 2e-3);
    }
    // A band that is the same in every valid frame (silence) becomes zeros.
    for (const auto& band : mel.compute(std::vector<float>(16000, 0.0f)).mel)
        for (float v : band) EXPECT_EQ(v, 0.0f);
}

TEST_F(CohereMelTest, ShortBuffers) {
    auto out = mel.compute(noise(159));
    EXPECT_EQ(out.validFrames, 0);
    for (const auto& band : out.mel)
        for (float v : band) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(mel.compute({}).mel.front().size(), 1u);

    // 160 samples: one valid frame, left unnormalised, and a zero frame after it. Frame 0 is
    // checked against a direct transform: the log of the mel-weighted |X[k]|^2 of the
    // pre-emphasised, zero-padded, windowed samples.
    const auto samples = noise(160);
    out = mel.compute(samples);
    EXPECT_EQ(out.validFrames, 1);
    ASSERT_EQ(out.mel.front().size(), 2u);
    std::vector<double> frame(512, 0.0);
    for (std::size_t i = 0; i < 160; ++i) {
        const double y = i == 0 ? samples[0] : samples[i] - 0.97f * samples[i - 1];
        frame[256 + i] = y * mel.paddedWindow()[256 + i];
    }
    for (int b : {0, 40, 127}) {
        double energy = 0;
        for (int k = 0; k <= 256; ++k) {
            std::complex<double> x = 0;
            for (int n = 0; n < 512; ++n) x += frame[static_cast<std::size_t>(n)] * std::polar(1.0, -2 * M_PI * k * n / 512);
            energy += mel.melFilter()[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)] * std::norm(x);
        }
        EXPECT_NEAR(out.mel[static_cast<std::size_t>(b)][0], std::log(5.9604645e-8 + energy), 1e-3) << b;
        EXPECT_EQ(out.mel[static_cast<std::size_t>(b)][1], 0.0f);
    }
}

TEST(CohereMelPadTest, PadOrTruncate) {
    std::vector<std::vector<float>> mel(3, std::vector<float>(101, 1.0f));
    auto padded = CohereMelSpectrogram::padOrTruncate(mel, 100, 3500);
    EXPECT_EQ(padded.featureLength, 100);
    EXPECT_EQ(padded.mel[2].size(), 3500u);
    EXPECT_EQ(padded.mel[2][100], 1.0f);
    EXPECT_EQ(padded.mel[2][101], 0.0f);
    mel.assign(3, std::vector<float>(4000, 1.0f));
    padded = CohereMelSpectrogram::padOrTruncate(mel, 3999, 3500);
    EXPECT_EQ(padded.featureLength, 3500);
    EXPECT_EQ(padded.mel[0].size(), 3500u);
    EXPECT_EQ(CohereMelSpectrogram::padOrTruncate({}, 10, 3500).featureLength, 0);
}

TEST(CohereRulesTest, RepetitionPenalty) {
    std::vector<float> scores{2.5f, -2.0f, 1.0f};
    CoherePipeline::applyRepetitionPenalty(scores, {0, 1, 1, 1, 7}, 1.0f);
    EXPECT_EQ(scores, (std::vector<float>{2.5f, -2.0f, 1.0f}));
    CoherePipeline::applyRepetitionPenalty(scores, {0, 1, 1, 1, 7, -1}, 1.25f);
    EXPECT_EQ(scores, (std::vector<float>{2.0f, -2.5f, 1.0f}));
    // Scores below 1 are divided as well while not negative; only negative ones are multiplied.
    scores = {0.5f, 0.0f, -0.5f};
    CoherePipeline::applyRepetitionPenalty(scores, {0, 1, 2}, 1.25f);
    EXPECT_EQ(scores, (std::vector<float>{0.4f, 0.0f, -0.625f}));
}

TEST(CohereRulesTest, NoRepeatNgram) {
    // a b c a b: with n = 3 the key (a, b) was followed by c, so c is banned.
    const Tokens history{0, 1, 2, 0, 1};
    struct Case {
        int n;
        std::vector<float> expected;
    };
    const float ban = -1e9f;
    for (const Case& c : {Case{3, {1, 1, ban, 1}}, Case{0, {1, 1, 1, 1}}, Case{-2, {1, 1, 1, 1}},
                          Case{1, {ban, ban, ban, 1}}, Case{2, {1, 1, ban, 1}}, Case{6, {1, 1, 1, 1}}, Case{7, {1, 1, 1, 1}}}) {
        std::vector<float> scores(4, 1.0f);
        CoherePipeline::applyNoRepeatNgram(scores, history, c.n);
        EXPECT_EQ(scores, c.expected) << c.n;
    }
    // The n-gram that ends the history counts too: after "b b" (n = 2) and "c c c" (n = 3) the same token is banned.
    std::vector<float> scores(4, 1.0f);
    CoherePipeline::applyNoRepeatNgram(scores, {1, 1}, 2);
    EXPECT_EQ(scores, (std::vector<float>{1, ban, 1, 1}));
    scores.assign(4, 1.0f);
    CoherePipeline::applyNoRepeatNgram(scores, {2, 2, 2}, 3);
    EXPECT_EQ(scores, (std::vector<float>{1, 1, ban, 1}));
}

TEST(CohereRulesTest, TextFromPiecesAndBytes) {
    const auto v = tinyCohereVocabulary();
    EXPECT_EQ(CoherePipeline::convertTokensToText({5, 6, 7, 8}, v), "caf\u00E9 ok");
    EXPECT_EQ(CoherePipeline::convertTokensToText({13}, v), "\uFFFD");
    EXPECT_EQ(CoherePipeline::convertTokensToText({10, 17, 18, 19, 11}, v), "bonjour  le");
    EXPECT_EQ(CoherePipeline::convertTokensToText({16, 14, 15}, v), "!<0xZZ><0x41");
    // Special ids, tags and unknown ids never reach the text.
    EXPECT_EQ(CoherePipeline::convertTokensToText({0, 1, 2, 3, 4, 9, 99, 10}, v), "bonjour");
    // Ids 0 to 4 are control tokens even where the vocabulary gives them a plain piece.
    auto plain = v;
    for (std::int64_t id = 0; id < 5; ++id) plain[id] = "\u2581w" + std::to_string(id);
    EXPECT_EQ(CoherePipeline::convertTokensToText({0, 1, 2, 3, 4, 10}, plain), "bonjour");
    EXPECT_EQ(CoherePipeline::convertTokensToText({}, v), "");
    // Only "<0xHH>" with two hexadecimal digits of either case is a byte.
    const std::vector<std::pair<std::string, std::optional<std::uint8_t>>> pieces{
        {"<0xc3>", 0xC3}, {"<0x00>", 0x00}, {"<0x09>", 0x09}, {"<0x12>", 0x12}, {"<0xa0>", 0xA0},
        {"<0xfA>", 0xFA}, {"<0xAf>", 0xAF}, {"<0xF0>", 0xF0}, {"<0x/0>", std::nullopt}, {"<0x:0>", std::nullopt},
        {"<0x`0>", std::nullopt}, {"<0x0g>", std::nullopt}, {"<0x@0>", std::nullopt}, {"<0x0G>", std::nullopt},
        {"<0x41", std::nullopt}, {"<0x41>>", std::nullopt}, {"<1x41>", std::nullopt}, {"<0x41)", std::nullopt}};
    for (const auto& [piece, byte] : pieces) EXPECT_EQ(CoherePipeline::parseByteFallback(piece), byte) << piece;
    // Pieces left out of the text (empty, a tag, an unknown id) do not split a character's bytes.
    auto withEmpty = v;
    withEmpty[20] = "";
    for (const Tokens& between : {Tokens{6, 20, 7}, Tokens{6, 9, 7}, Tokens{6, 99, 7}, Tokens{6, 3, 7}})
        EXPECT_EQ(CoherePipeline::convertTokensToText(between, withEmpty), "\u00E9") << between[1];
}

TEST(CohereRulesTest, Masks) {
    using platform::ml::MultiArrayDataType;
    auto cross = CoherePipeline::buildCrossAttentionMask(438, 438, MultiArrayDataType::float32);
    for (float v : cross->toFloats()) EXPECT_EQ(v, 0.0f);
    cross = CoherePipeline::buildCrossAttentionMask(438, 100, MultiArrayDataType::float16);
    const auto values = cross->toFloats();
    EXPECT_EQ(values[99], 0.0f);
    EXPECT_EQ(values[100], -10000.0f);
    EXPECT_EQ(values[437], -10000.0f);
    const auto self = CoherePipeline::buildSelfAttentionMask(5, true, MultiArrayDataType::float32)->toFloats();
    EXPECT_EQ(self.size(), 108u);
    EXPECT_EQ(self[5], 0.0f);
    EXPECT_EQ(self[6], -10000.0f);
    EXPECT_EQ(CoherePipeline::buildSelfAttentionMask(5, false, MultiArrayDataType::float16)->count(), 6);
    EXPECT_EQ(CoherePipeline::encoderValidFrames(3500, 438, 3500, 438), 438);
    EXPECT_EQ(CoherePipeline::encoderValidFrames(100, 438, 3500, 438), 13);
    EXPECT_EQ(CoherePipeline::encoderValidFrames(0, 438, 3500, 438), 1);
}

TEST(CohereWindowsTest, LongAudioWindowsAre35SecondsAnd30Apart) {
    using W = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(CoherePipeline::longAudioWindows(560000), (W{{0, 560000}}));
    EXPECT_EQ(CoherePipeline::longAudioWindows(600000), (W{{0, 560000}, {480000, 600000}}));
    EXPECT_EQ(CoherePipeline::longAudioWindows(1040000), (W{{0, 560000}, {480000, 1040000}}));
    EXPECT_EQ(CoherePipeline::longAudioWindows(1040001), (W{{0, 560000}, {480000, 1040000}, {960000, 1040001}}));
}

class CoherePipelineTest : public ::testing::Test {
protected:
    CoherePipeline::LoadedModels load(const TinyCohereOptions& o) {
        writeTinyCohereModelSet(tmp.path(), o);
        return CoherePipeline::loadModels(tmp.path(), tmp.path(), tmp.path(),
                                          o.v1 ? CoherePipeline::DecoderVariant::v1 : CoherePipeline::DecoderVariant::v2,
                                          platform::ml::ComputeUnits::cpuAndNeuralEngine);
    }
    static std::vector<int> script(const std::vector<int>& generated) {
        std::vector<int> s(9, 3);  // end tokens chosen while the prompt is fed are ignored
        s.insert(s.end(), generated.begin(), generated.end());
        return s;
    }
    TempFolder tmp;
    CoherePipeline pipeline{std::make_shared<const CohereMelSpectrogram>(CohereMelSpectrogram::Config::forCohereModels())};
};

TEST_F(CoherePipelineTest, DecodesStepByStepThroughTheExternalCache) {
    TinyCohereOptions o;
    o.script = script({10, 11, 12, 16, 3, 5});
    o.language = Language::french;
    const auto models = load(o);
    const auto r = pipeline.transcribe(noise(16000), models, Language::french, 50, 1.0f, 0);
    EXPECT_EQ(r.text, "bonjour le monde!");
    EXPECT_EQ(r.tokenIds, (Tokens{10, 11, 12, 16}));
    EXPECT_GE(r.totalSeconds, r.encoderSeconds);
    // No new tokens asked for: the choice after the last prompt token still comes.
    EXPECT_EQ(pipeline.transcribe(noise(16000), models, Language::french, 0, 1.0f, 0).tokenIds, (Tokens{10}));
    // A budget that leaves no step at all decodes nothing.
    const auto none = pipeline.transcribe(noise(16000), models, Language::french, -10, 1.0f, 0);
    EXPECT_TRUE(none.tokenIds.empty());
    EXPECT_EQ(none.text, "");
}

TEST_F(CoherePipelineTest, NonFiniteSamplesAreHeardAsSilence) {
    TinyCohereOptions o;
    o.script = script({10, 11, 12, 16, 3});
    o.language = Language::french;
    const auto models = load(o);
    auto audio = noise(16000);
    audio[500] = std::numeric_limits<float>::quiet_NaN();
    audio[9000] = std::numeric_limits<float>::infinity();
    audio[15999] = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(pipeline.transcribe(audio, models, Language::french, 20, 1.0f, 0).text, "bonjour le monde!");
    // Long audio: in the first window only, in the overlap both windows hear, and in the last.
    auto longAudio = noise(600000);
    for (std::size_t at : {std::size_t{1000}, std::size_t{500000}, std::size_t{590000}})
        longAudio[at] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(pipeline.transcribeLong(longAudio, models, Language::french, 20, 1.0f, 0).text, "bonjour le monde!");
    EXPECT_EQ(pipeline.transcribeLong(audio, models, Language::french, 20, 1.0f, 0).text, "bonjour le monde!");
}

TEST_F(CoherePipelineTest, AFrontEndOfFewerBandsLeavesTheRestZero) {
    TinyCohereOptions o;
    o.script = script({10, 11, 12, 3});
    o.language = Language::french;
    const auto models = load(o);
    auto config = CohereMelSpectrogram::Config::forCohereModels();
    config.nMels = 64;
    const CoherePipeline narrow{std::make_shared<const CohereMelSpectrogram>(config)};
    EXPECT_EQ(narrow.transcribe(noise(16000), models, Language::french, 20, 1.0f, 0).text, "bonjour le monde");
}

TEST_F(CoherePipelineTest, AtMost99TokensAndTheVariantsMasks) {
    TinyCohereOptions o;
    o.script = script(std::vector<int>(120, 8));
    o.v1 = true;
    o.halfLogits = true;
    o.float32Caches = true;
    const auto models = load(o);
    EXPECT_EQ(pipeline.transcribe(noise(4000), models, Language::english, 500, 1.0f, 0).tokenIds.size(), 99u);
    // With every earlier token banned (n = 1): the history holds the tokens fed before this
    // step, so 8 comes twice, then the nearest id neither fed nor in the prompt (7 and 9 are
    // prompt tokens) wins: 6, which may repeat once in turn.
    const auto banned = pipeline.transcribe(noise(4000), models, Language::english, 3, 1.0f, 1);
    EXPECT_EQ(banned.tokenIds, (Tokens{8, 8, 6, 6}));
    // A repetition penalty above 1 on positive scores of equal tokens does not change a lone winner.
    EXPECT_EQ(pipeline.transcribe(noise(4000), models, Language::english, 2, 1.5f, 0).tokenIds, (Tokens{8, 8, 8}));
}

TEST_F(CoherePipelineTest, LongAudioSaysTheOverlapOnce) {
    TinyCohereOptions o;
    o.script = script({10, 11, 12, 16, 3});
    o.language = Language::french;
    const auto models = load(o);
    // Both windows hear the same words: joined at the common run, said once.
    const auto r = pipeline.transcribeLong(noise(600000), models, Language::french, 20, 1.0f, 0);
    EXPECT_EQ(r.text, "bonjour le monde!");
    // The windows' model times add up, within the whole call's time.
    EXPECT_GT(r.encoderSeconds, 0.0);
    EXPECT_GT(r.decoderSeconds, 0.0);
    EXPECT_LE(r.encoderSeconds + r.decoderSeconds, r.totalSeconds);
    EXPECT_THROW(pipeline.transcribeLong(noise(100), models, Language::french, 20, 1.0f, 0), CohereAsrError);
    EXPECT_EQ(failure([&] { pipeline.transcribe(noise(159), models, Language::french, 20, 1.0f, 0); }),
              "Invalid input: Audio too short to extract mel features");
}

TEST_F(CoherePipelineTest, LongAudioWithoutASharedRunKeepsEveryWord) {
    TinyCohereOptions o;
    o.script = script({10, 11, 12, 3});
    o.language = Language::french;
    const auto models = load(o);
    // Three tokens in common are below the run of 4 the windows must share: both windows' words
    // are kept whole.
    const auto r = pipeline.transcribeLong(noise(600000), models, Language::french, 20, 1.0f, 0);
    EXPECT_EQ(r.text, "bonjour le monde bonjour le monde");
    EXPECT_EQ(r.tokenIds, (Tokens{10, 11, 12, 10, 11, 12}));
}

TEST_F(CoherePipelineTest, LongAudioLooksBack32TokensForTheSharedRun) {
    // Both windows give the same 32 tokens: the run the windows share is all 32 of them, found
    // only when the join looks at the last 32 tokens of the first window, so they are said once.
    std::vector<int> words(32);
    std::iota(words.begin(), words.end(), 20);
    std::vector<int> scripted = words;
    scripted.push_back(3);
    TinyCohereOptions o;
    o.script = script(scripted);
    o.language = Language::french;
    const auto models = load(o);
    ASSERT_EQ(pipeline.transcribe(noise(16000), models, Language::french, 50, 1.0f, 0).tokenIds.size(), 32u);
    const auto r = pipeline.transcribeLong(noise(600000), models, Language::french, 50, 1.0f, 0);
    EXPECT_EQ(r.tokenIds, Tokens(words.begin(), words.end()));
}

TEST_F(CoherePipelineTest, LoadingFailures) {
    writeTinyCohereModelSet(tmp.path());
    const fs::path missing = tmp / "cohere_decoder_cache_external.mlmodelc";
    EXPECT_EQ(failure([&] {
                  CoherePipeline::loadModels(tmp.path(), tmp.path(), tmp.path(), CoherePipeline::DecoderVariant::v1,
                                             platform::ml::ComputeUnits::all);
              }),
              "Model not found: Decoder not found at " + missing.string() + " (variant: v1).");
    for (const char* bad : {R"({"5": 7})", R"(["a"])"}) {
        writeFile(tmp / "vocab.json", bad);
        EXPECT_EQ(failure([&] {
                      CoherePipeline::loadModels(tmp.path(), tmp.path(), tmp.path(), CoherePipeline::DecoderVariant::v2,
                                                 platform::ml::ComputeUnits::all);
                  }),
                  "Model not found: Invalid vocab.json format");
    }
    writeFile(tmp / "vocab.json", "{");
    EXPECT_THROW(CoherePipeline::loadModels(tmp.path(), tmp.path(), tmp.path(), CoherePipeline::DecoderVariant::v2,
                                            platform::ml::ComputeUnits::all),
                 nlohmann::json::parse_error);

    TempFolder other;
    TinyCohereOptions o;
    o.cacheExternal = false;
    writeTinyCohereModelSet(other.path(), o);
    const fs::path decoder = other / "cohere_decoder_cache_external_v2.mlmodelc";
    EXPECT_EQ(failure([&] {
                  CoherePipeline::loadModels(other.path(), other.path(), other.path(), CoherePipeline::DecoderVariant::v2,
                                             platform::ml::ComputeUnits::all);
              }),
              "Decoding failed: Decoder at " + decoder.string() + " is not cache-external (missing k_cache_0).");
}
