#include <gtest/gtest.h>

#include <cmath>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CTC/CtcDecoder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/ContextBiasingConstants.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcKeywordSpotter.hpp"
#include "support/NonFiniteSamples.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using platform::ml::testing::TempFolder;
using testing::PlantedToken;
using testing::plantedAudio;
using testing::plantedScore;
using testing::TinyCtcOptions;
using Ids = std::vector<std::int64_t>;

CtcKeywordSpotter spotterFor(const TempFolder& tmp, const TinyCtcOptions& options = {}) {
    testing::writeTinyCtcModelSet(tmp.path(), options);
    CtcModels models = CtcModels::loadDirect(tmp.path(), CtcModelVariant::ctc110m);
    const int blank = static_cast<int>(models.vocabulary.size());
    return CtcKeywordSpotter(std::move(models), blank);
}

CustomVocabularyTerm term(const std::string& text, Ids ctc) {
    return CustomVocabularyTerm(text, std::nullopt, std::nullopt, std::nullopt, std::move(ctc));
}

CustomVocabularyContext vocabulary(std::vector<CustomVocabularyTerm> terms) {
    return CustomVocabularyContext(std::move(terms), 0.5f, -12.0f, 0.52f, 0.54f, 3);
}

const Ids dig{testing::markD, testing::i, testing::g};

class Quiet : public ::testing::Test {
protected:
    Quiet() { platform::SystemLog::shared().setEcho([](const std::string&) {}); }
    ~Quiet() override { platform::SystemLog::shared().setEcho(nullptr); }
};

struct LayoutCase {
    const char* name;
    TinyCtcOptions options;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class SpotterLayouts : public Quiet, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SpotterLayouts, APlantedTermIsSpottedAtItsFramesAndTimes) {
    TempFolder tmp;
    const auto spotter = spotterFor(tmp, GetParam().options);
    EXPECT_EQ(spotter.blankId(), testing::kTinyCtcBlank);
    const auto audio = plantedAudio({{20, testing::markD}, {21, testing::i}, {22, testing::g}});
    const auto result = spotter.spotKeywordsWithLogProbs(audio, vocabulary({term("dig", dig)}));
    EXPECT_EQ(result.totalFrames, 240);
    EXPECT_DOUBLE_EQ(result.frameDuration, 1.0 / 16);
    ASSERT_EQ(result.logProbs.size(), 240u);
    ASSERT_EQ(result.detections.size(), 1u);
    const auto& hit = result.detections[0];
    EXPECT_EQ(hit.term.text, "dig");
    EXPECT_EQ(hit.startFrame, 20);
    EXPECT_EQ(hit.endFrame, 23);
    EXPECT_EQ(hit.totalFrames, 240);
    EXPECT_DOUBLE_EQ(hit.startTime, 20.0 / 16);
    EXPECT_DOUBLE_EQ(hit.endTime, 23.0 / 16);
    EXPECT_NEAR(hit.score, plantedScore(), 1e-5);
    // Every sample reaches the model in its element type: the first frame (samples 0 to 12) is
    // heard as planted, the blank at 0 and everything else far lower.
    const auto quiet = testing::plantedLogProbs({}, 1)[0];
    ASSERT_EQ(result.logProbs[0].size(), quiet.size());
    for (std::size_t v = 0; v < quiet.size(); ++v) EXPECT_NEAR(result.logProbs[0][v], quiet[v], 1e-4) << v;
    // The frames are log-probabilities: each row sums to one.
    double sum = 0;
    for (const float v : result.logProbs[21]) sum += std::exp(v);
    EXPECT_NEAR(sum, 1.0, 1e-5);
}

TinyCtcOptions with(void (*change)(TinyCtcOptions&)) {
    TinyCtcOptions o;
    change(o);
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Models, SpotterLayouts,
    ::testing::Values(
        LayoutCase{"TimeMajorFloat32", {}},
        LayoutCase{"VocabMajorFloat16", with([](TinyCtcOptions& o) { o.layout = testing::CtcHeadLayout::vocabMajor; o.headHalf = true; })},
        LayoutCase{"TimeMajorFloat16", with([](TinyCtcOptions& o) { o.headHalf = true; })},
        LayoutCase{"FlatHalfAudio", with([](TinyCtcOptions& o) { o.audioTwoDims = false; o.audioHalf = true; })},
        LayoutCase{"NoMelLength", with([](TinyCtcOptions& o) { o.melLengthOutput = false; })},
        LayoutCase{"FourDimMelLengthShort", with([](TinyCtcOptions& o) { o.melFourDims = true; })},
        LayoutCase{"FallbackHeadName", with([](TinyCtcOptions& o) { o.headName = "ctc_head_output"; })}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(Quiet, UnreadableModelOutputsFailWithTheirTexts) {
    struct Case {
        TinyCtcOptions options;
        std::string text;
    };
    const std::vector<Case> cases{
        {with([](TinyCtcOptions& o) { o.melFeaturesOutput = false; }),
         "ASR processing failed: Missing melspectrogram_features from CTC MelSpectrogram model"},
        {with([](TinyCtcOptions& o) { o.headName = "logits"; }),
         "ASR processing failed: Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)"},
        {with([](TinyCtcOptions& o) { o.rankTwoHead = true; }), "ASR processing failed: Unexpected CTC output rank: [1, 2]"},
    };
    for (const auto& c : cases) {
        TempFolder tmp;
        const auto spotter = spotterFor(tmp, c.options);
        try {
            (void)spotter.spotKeywordsWithLogProbs(std::vector<float>(16000, 0.0f), vocabulary({term("dig", dig)}));
            ADD_FAILURE() << c.text;
        } catch (const ASRError& e) {
            EXPECT_EQ(e.errorCase(), ASRErrorCase::processingFailed);
            EXPECT_EQ(e.what(), c.text);
        }
    }
}

TEST_F(Quiet, ShortAudioKeepsOnlyTheFramesOfRealSamples) {
    TempFolder tmp;
    const auto spotter = spotterFor(tmp, with([](TinyCtcOptions& o) { o.frames = 188; }));
    // "dig" in the last three frames of one second: the model is told the length of the real
    // audio (13 frames), and the frame made of the partly real last 1,276 samples is kept.
    const auto result = spotter.spotKeywordsWithLogProbs(
        plantedAudio({{10, testing::markD}, {11, testing::i}, {12, testing::g}}, 16000, 188), vocabulary({term("dig", dig)}));
    EXPECT_EQ(result.totalFrames, 13);  // ceil(16000 / (240000 / 188))
    EXPECT_EQ(result.logProbs.size(), 13u);
    EXPECT_DOUBLE_EQ(result.frameDuration, 16000.0 / 13 / 16000);
    ASSERT_EQ(result.detections.size(), 1u);
    EXPECT_EQ(result.detections[0].startFrame, 10);
    EXPECT_EQ(result.detections[0].endFrame, 13);
    EXPECT_NEAR(result.detections[0].score, plantedScore(), 1e-5);
    const auto exactlyOnePass = spotter.spotKeywordsWithLogProbs(std::vector<float>(240000, 0.0f), vocabulary({}));
    EXPECT_EQ(exactlyOnePass.totalFrames, 188);
    const auto none = spotter.spotKeywordsWithLogProbs({}, vocabulary({term("dig", dig)}));
    EXPECT_EQ(none.totalFrames, 0);
    EXPECT_EQ(none.frameDuration, 0.0);
    EXPECT_TRUE(none.logProbs.empty() && none.detections.empty());
}

TEST_F(Quiet, NonFiniteSamplesAreHeardAsSilence) {
    TempFolder tmp;
    const auto spotter = spotterFor(tmp, with([](TinyCtcOptions& o) { o.frames = 188; }));
    const auto [lying, silent] = testing::withNonFiniteSamples(
        plantedAudio({{10, testing::markD}, {11, testing::i}, {12, testing::g}}, 16000, 188));
    const auto twin = spotter.spotKeywordsWithLogProbs(silent, vocabulary({term("dig", dig)}));
    const auto heard = spotter.spotKeywordsWithLogProbs(lying, vocabulary({term("dig", dig)}));
    ASSERT_FALSE(twin.detections.empty());
    EXPECT_EQ(heard.logProbs, twin.logProbs);
    ASSERT_EQ(heard.detections.size(), twin.detections.size());
    for (std::size_t d = 0; d < twin.detections.size(); ++d) {
        EXPECT_EQ(heard.detections[d].startFrame, twin.detections[d].startFrame);
        EXPECT_EQ(heard.detections[d].score, twin.detections[d].score);
    }
}

TEST_F(Quiet, EmptyAudioHasNoFramesToDecode) {
    TempFolder tmp;
    const auto spotter = spotterFor(tmp);
    const auto computed = spotter.computeLogProbs({});
    EXPECT_TRUE(computed.logProbs.empty()) << computed.logProbs.size() << " frames of padding";
    EXPECT_EQ(computed.totalFrames, 0);
    EXPECT_EQ(computed.frameDuration, 0.0);
    EXPECT_EQ(computed.audioSamplesUsed, 0);
    EXPECT_EQ(ctcGreedyDecode(computed.logProbs, CtcModels::loadDirect(tmp.path(), CtcModelVariant::ctc110m).vocabulary,
                              spotter.blankId()),
              "");
}

// A model that hears no frames: a single pass gives none with the samples it took; long audio,
// whose first pass has no frame duration to lay the passes on one timeline with, gives the empty
// result.
TEST_F(Quiet, AModelThatHearsNoFramesGivesNoneForShortAndLongAudio) {
    TempFolder tmp;
    TinyCtcOptions options;
    options.noFrames = true;
    const auto spotter = spotterFor(tmp, options);
    const auto shortAudio = spotter.computeLogProbs(std::vector<float>(16000, 0.1f));
    EXPECT_TRUE(shortAudio.logProbs.empty());
    EXPECT_EQ(shortAudio.frameDuration, 0.0);
    EXPECT_EQ(shortAudio.audioSamplesUsed, 16000);
    const auto longAudio = spotter.computeLogProbs(std::vector<float>(300000, 0.1f));
    EXPECT_TRUE(longAudio.logProbs.empty());
    EXPECT_EQ(longAudio.totalFrames, 0);
    EXPECT_EQ(longAudio.frameDuration, 0.0);
    EXPECT_EQ(longAudio.audioSamplesUsed, 0);
}

TEST_F(Quiet, LongAudioIsSpottedInOverlappingPassesOnOneTimeline) {
    TempFolder tmp;
    const auto spotter = spotterFor(tmp);
    // 30 s: passes [0, 15 s), [13, 28 s), [26, 30 s); 2 s of each seam is computed twice.
    const auto audio = plantedAudio({{220, testing::markGrid},  // inside the first seam
                                     {300, testing::markD}, {301, testing::i}, {302, testing::g},
                                     {440, testing::markData}},  // inside the second seam
                                    480000);
    const auto result = spotter.spotKeywordsWithLogProbs(
        audio, vocabulary({term("grid", {testing::markGrid}), term("dig", dig), term("data", {testing::markData})}),
        -5.0f);  // the unplanted background scores about -10 per token
    EXPECT_EQ(result.totalFrames, 480);
    EXPECT_DOUBLE_EQ(result.frameDuration, 1.0 / 16);
    ASSERT_EQ(result.detections.size(), 3u);
    EXPECT_EQ(result.detections[0].startFrame, 220);
    EXPECT_EQ(result.detections[1].startFrame, 300);
    EXPECT_DOUBLE_EQ(result.detections[1].startTime, 300.0 / 16);
    EXPECT_EQ(result.detections[2].startFrame, 440);
    for (const auto& d : result.detections) {
        EXPECT_NEAR(d.score, plantedScore(), 1e-5) << d.term.text;
        EXPECT_EQ(d.totalFrames, 480);
    }
    // One sample more than a pass takes two passes, the second ending at the last sample.
    const auto twoPasses = spotter.spotKeywordsWithLogProbs(std::vector<float>(240001, 0.0f), vocabulary({}));
    EXPECT_EQ(twoPasses.totalFrames, 240 + 33 - 32);
}

TEST(CtcKeywordSpotter, OverlappingFramesAreAveragedInProbability) {
    const float l2 = std::log(0.2f), l8 = std::log(0.8f), l6 = std::log(0.6f), l4 = std::log(0.4f);
    const auto merged = CtcKeywordSpotter::mergeChunkLogProbs(
        {{{0, 0}, {l2, l8}}, {{l6, l4}, {-1, -1}, {-2, -2}}}, 1);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_NEAR(merged[1][0], std::log(0.4f), 1e-6);
    EXPECT_NEAR(merged[1][1], std::log(0.6f), 1e-6);
    EXPECT_EQ(merged[2], (std::vector<float>{-1, -1}));
    const float ninf = -INFINITY;
    const auto impossible = CtcKeywordSpotter::mergeChunkLogProbs({{{ninf}}, {{ninf}}}, 5);
    ASSERT_EQ(impossible.size(), 1u);
    EXPECT_EQ(impossible[0][0], ninf);
}

TEST(CtcKeywordSpotter, TermRulesAndThresholds) {
    // Five distinct tokens at -11 each on frames 0 to 4, everything else far less likely.
    std::vector<std::vector<float>> m(8, std::vector<float>(13, -30.0f));
    for (int f = 0; f < 5; ++f) m[static_cast<std::size_t>(f)][static_cast<std::size_t>(2 + f)] = -11.0f;
    for (int f = 5; f < 8; ++f) m[static_cast<std::size_t>(f)][12] = 0.0f;
    const Ids five{2, 3, 4, 5, 6}, three{2, 3, 4};
    TempFolder tmp;
    const auto spotter = spotterFor(tmp);
    auto count = [&](std::vector<CustomVocabularyTerm> terms, std::optional<float> minScore) {
        return spotter.spotKeywordsFromLogProbs(m, 0.08, vocabulary(std::move(terms)), minScore).detections.size();
    };
    EXPECT_EQ(count({term("fiver", five)}, std::nullopt), 1u);  // -11 passes -15
    EXPECT_EQ(count({term("fiver", five)}, -10.0f), 1u);        // relaxed to -12
    EXPECT_EQ(count({term("fiver", five)}, -8.0f), 0u);         // relaxed to -10
    EXPECT_EQ(count({term("three", three)}, -10.0f), 0u);       // not relaxed
    EXPECT_EQ(count({term("ab", five)}, std::nullopt), 0u);     // shorter than minTermLength
    EXPECT_EQ(count({CustomVocabularyTerm("fiver", {}, {}, five, Ids{})}, std::nullopt), 0u);  // empty CTC ids
    EXPECT_EQ(count({CustomVocabularyTerm("fiver", {}, {}, five)}, std::nullopt), 1u);         // main-vocabulary ids
    EXPECT_EQ(count({CustomVocabularyTerm("fiver")}, std::nullopt), 0u);
    const auto result = spotter.spotKeywordsFromLogProbs(m, 0.08, vocabulary({term("fiver", five)}));
    ASSERT_EQ(result.detections.size(), 1u);
    EXPECT_NEAR(result.detections[0].score, -11.0f, 1e-5);
    EXPECT_DOUBLE_EQ(result.detections[0].endTime, 0.08 * 5);
    EXPECT_EQ(result.totalFrames, 8);
    EXPECT_TRUE(spotter.spotKeywordsFromLogProbs({}, 0.08, vocabulary({term("fiver", five)})).detections.empty());
    const auto constrained = spotter.ctcWordSpotConstrained(m, five, 0, 8);
    EXPECT_NEAR(constrained.score, -11.0f, 1e-5);

    // The default threshold is -15: the same term heard at -14.5 a token is spotted, at -16 not.
    for (const auto& [level, spotted] : {std::pair{-14.5f, 1u}, std::pair{-16.0f, 0u}}) {
        SCOPED_TRACE(level);
        auto weak = m;
        for (int f = 0; f < 5; ++f) weak[static_cast<std::size_t>(f)][static_cast<std::size_t>(2 + f)] = level;
        EXPECT_EQ(spotter.spotKeywordsFromLogProbs(weak, 0.08, vocabulary({term("fiver", five)})).detections.size(),
                  spotted);
    }
}

TEST(CtcKeywordSpotter, LogSoftmaxWithTemperatureAndBlankBias) {
    const auto out = CtcKeywordSpotter::applyLogSoftmax({{2.0f, 0.0f}, {}}, 1, 2.0f, 0.5f);
    const float l = std::log(std::exp(0.0f) + std::exp(-1.0f));
    EXPECT_NEAR(out[0][0], -l, 1e-6);
    EXPECT_NEAR(out[0][1], -1.0f - l - 0.5f, 1e-6);
    EXPECT_TRUE(out[1].empty());
    // A caller that does not read the blank from the model uses the default: the column after the
    // published model's 1,024 pieces, where the bias lands.
    const auto wide = CtcKeywordSpotter::applyLogSoftmax({std::vector<float>(1025, 0.0f)},
                                                         ContextBiasingConstants::defaultBlankId, 1.0f, 0.5f);
    const float uniform = -std::log(1025.0f);
    EXPECT_NEAR(wide[0][1023], uniform, 1e-5);
    EXPECT_NEAR(wide[0][1024], uniform - 0.5f, 1e-5);
}

}  // namespace
}  // namespace ostrel
