#include "speech/Diarizer/Offline/Extraction/OfflineEmbeddingExtractor.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "Diarizer/support/ScriptedOfflineModels.hpp"
#include "Diarizer/support/Voices.hpp"
#include "platform/Error.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A segmentation of `chunks` windows 2 s apart with the given per-frame weights in each.
SegmentationOutput segmentationOf(std::int64_t chunks, const std::vector<std::vector<float>>& frames) {
    SegmentationOutput s;
    s.numChunks = chunks;
    s.numFrames = static_cast<std::int64_t>(frames.size());
    s.numSpeakers = static_cast<std::int64_t>(frames.front().size());
    s.frameDuration = 10.0 / static_cast<double>(frames.size());
    for (std::int64_t c = 0; c < chunks; ++c) {
        s.chunkOffsets.push_back(2.0 * static_cast<double>(c));
        s.speakerWeights.push_back(frames);
    }
    return s;
}

std::vector<std::vector<float>> frames(std::size_t count, std::vector<float> weights) {
    return std::vector<std::vector<float>>(count, std::move(weights));
}

bool timingLineContains(const std::string& text) {
    for (const auto& m : loggedMessages("OfflineEmbedding"))
        if (m.rfind("Embedding timings: ", 0) == 0 && m.find(text) != std::string::npos) return true;
    return false;
}

class OfflineEmbeddingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new platform::ml::testing::TempFolder();
        writeOfflineModels(folder_->path());
        models_ = new OfflineDiarizerModels(loadOfflineModels(folder_->path()));
    }
    static void TearDownTestSuite() {
        delete models_;
        delete folder_;
    }
    void SetUp() override {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    void TearDown() override { platform::SystemLog::shared().setEcho(nullptr); }

    PLDATransform plda() const { return PLDATransform(models_->pldaRhoModel, models_->pldaPsi); }
    OfflineEmbeddingExtractor extractor(OfflineDiarizerConfig config = {}) const {
        return OfflineEmbeddingExtractor(models_->fbankModel, models_->embeddingModel, plda(), config);
    }

    static platform::ml::testing::TempFolder* folder_;
    static OfflineDiarizerModels* models_;
};

platform::ml::testing::TempFolder* OfflineEmbeddingTest::folder_ = nullptr;
OfflineDiarizerModels* OfflineEmbeddingTest::models_ = nullptr;

}  // namespace

TEST_F(OfflineEmbeddingTest, PLDAProjectsInBatchesInInputOrder) {
    const auto transform = plda();
    EXPECT_TRUE(transform.transform(std::vector<std::vector<float>>{}).empty());
    std::vector<std::vector<float>> embeddings;
    for (int i = 0; i < 33; ++i) embeddings.push_back(voice(static_cast<std::size_t>(i % 128), 0.0f, 255, 0.5f + i));
    const auto rho = transform.transform(embeddings);
    ASSERT_EQ(rho.size(), 33u);
    for (int i = 0; i < 33; ++i) {
        ASSERT_EQ(rho[static_cast<std::size_t>(i)].size(), 128u);
        EXPECT_NEAR(rho[static_cast<std::size_t>(i)][static_cast<std::size_t>(i % 128)], 10.0 * (0.5 + i), 1e-3) << i;
    }
    // One embedding alone is one row of the same projection.
    const auto one = transform.transform(embeddings[7]);
    ASSERT_EQ(one.size(), 128u);
    EXPECT_EQ(one, rho[7]);
    embeddings[5].pop_back();
    EXPECT_EQ(failure([&] { transform.transform(embeddings); }),
              "Invalid configuration: Expected 256-dim embeddings, got 255");
    EXPECT_EQ(failure([&] { transform.transform(std::vector<float>(255)); }),
              "Invalid configuration: Expected 256-dim embedding, got 255");
    std::vector<double> a(128, 0.0), zero(128, 0.0);
    a[3] = 2;
    EXPECT_DOUBLE_EQ(PLDATransform::score(a, a), 1.0);
    EXPECT_DOUBLE_EQ(PLDATransform::score(a, zero), 0.0);
    EXPECT_DOUBLE_EQ(PLDATransform::score(std::vector<double>(127, 1), std::vector<double>(127, 1)), 0.0);
    // The cosine of two rho vectors of different lengths and directions; none for unequal sizes.
    std::vector<double> b(128, 0.0);
    b[3] = 1, b[4] = -3;
    EXPECT_NEAR(PLDATransform::score(a, b), 2.0 / (2.0 * std::sqrt(10.0)), 1e-12);
    EXPECT_NEAR(PLDATransform::score(b, a), 2.0 / (2.0 * std::sqrt(10.0)), 1e-12);
    EXPECT_DOUBLE_EQ(PLDATransform::score(a, std::vector<double>(129, 1)), 0.0);
    const auto psi = offlinePsi();
    EXPECT_EQ(transform.phiParameters(), std::vector<double>(psi.begin(), psi.end()));
}

TEST(WeightInterpolation, HalfIntegerCentres) {
    const WeightInterpolation::InterpolationCoefficients up(3, 6);
    EXPECT_EQ(up.lowerIndices, (std::vector<std::int64_t>{0, 0, 0, 1, 1, 2}));
    const std::vector<float> expected = {0, 0.25f, 0.75f, 0.25f, 0.75f, 0};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(up.upperWeights[i], expected[i], 1e-6) << i;
    std::vector<float> ramp(589);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
    EXPECT_EQ(WeightInterpolation::InterpolationCoefficients(589, 589).interpolate(ramp), ramp);
    EXPECT_EQ(WeightInterpolation::InterpolationCoefficients(1, 589).interpolate({0.5f}), std::vector<float>(589, 0.5f));
    EXPECT_TRUE(up.interpolate({}).empty());
}

TEST(OfflineEmbeddingShapes, FlexibleDimensionsTakeTheirFallbacks) {
    using E = OfflineEmbeddingExtractor;
    EXPECT_EQ(E::resolveElementCount({}, 160000), 160000);
    EXPECT_EQ(E::resolveElementCount({1, 1, 160000}, 7), 160000);
    EXPECT_EQ(E::resolveElementCount({1, 589, -1}, 7), 589);
    EXPECT_EQ(E::resolveElementCount({-1, -1}, 7), 7);
    EXPECT_EQ(E::sanitizedShape({}, {1, 1, 160000}), (std::vector<std::int64_t>{1, 1, 160000}));
    EXPECT_EQ(E::sanitizedShape({-1, 589, 0}, {1, 1, 589}), (std::vector<std::int64_t>{1, 589, 589}));
    EXPECT_EQ(E::sanitizedShape({-1, -1, -1, -1}, {2, 3}), (std::vector<std::int64_t>{2, 3, 3, 3}));
}

TEST_F(OfflineEmbeddingTest, ConstructionChecksTheModelsAndClampsTheBatch) {
    OfflineDiarizerConfig config;
    config.embedding.batchSize = 0;
    EXPECT_EQ(extractor(config).modelBatchLimit(), 1);
    config.embedding.batchSize = 40;
    EXPECT_EQ(extractor(config).modelBatchLimit(), 32);
    const auto e = extractor();
    EXPECT_EQ(e.fbankInputShape(), (std::vector<std::int64_t>{1, 1, 160000}));
    EXPECT_EQ(e.weightInputShape(), (std::vector<std::int64_t>{1, 589}));
    EXPECT_EQ(e.weightFrameCount(), 589);
    EXPECT_EQ(failure([&] { OfflineEmbeddingExtractor(models_->embeddingModel, models_->embeddingModel, plda(), {}); }),
              "Processing failed: FBANK model is missing `audio` multiarray input; required for offline pipeline");
    EXPECT_EQ(failure([&] { OfflineEmbeddingExtractor(models_->fbankModel, models_->fbankModel, plda(), {}); }),
              "Processing failed: Embedding model missing `fbank_features` multiarray input");
}

TEST_F(OfflineEmbeddingTest, AFlexibleWeightsBatchIsOneRow) {
    platform::ml::testing::TempFolder folder;
    platform::ml::testing::OnnxModelBuilder()
        .input("fbank_features", platform::ml::testing::TensorType::float32, {1, 1, 589})
        .input("weights", platform::ml::testing::TensorType::float32, {-1, 589})
        .node("ReduceSum", {"weights"}, {"embedding"}, {{"keepdims", std::int64_t{1}}})
        .output("embedding", platform::ml::testing::TensorType::float32, {1, 1})
        .saveModelFolder(folder.path() / "Flexible.mlmodelc");
    const auto model = platform::ml::Model::load(folder.path() / "Flexible.mlmodelc");
    const OfflineEmbeddingExtractor e(models_->fbankModel, model, plda(), {});
    EXPECT_EQ(e.weightInputShape(), (std::vector<std::int64_t>{1, 589}));
    EXPECT_EQ(e.weightFrameCount(), 589);
}

TEST_F(OfflineEmbeddingTest, SpansSitAtTheStartOfASilentWindow) {
    const auto e = extractor();
    const ArrayAudioSampleSource source(std::vector<float>(5 * 16000, 0.2f));
    // Half a window of the second voice: the leading half of the weights covers exactly it.
    const auto embedding = e.embedSpan(source, -1.0, 5.0);
    ASSERT_EQ(embedding.size(), 256u);
    EXPECT_NEAR(embedding[1], 1.0f, 1e-3);
    EXPECT_NEAR(embedding[0], std::exp(-2.0f), 1e-3);
    EXPECT_EQ(failure([&] { e.embedSpan(source, 2.0, 1.0); }), "Processing failed: embedSpan: empty span [2.0s, 1.0s)");
    // A span of a single sample is still embedded.
    EXPECT_EQ(e.embedSpan(source, 2.0, 2.0 + 1.0 / 16000).size(), 256u);
    // 80 samples are under half a frame of weights, yet one frame is weighted: the voice alone,
    // not averaged with the silent frame after it.
    const auto brief = e.embedSpan(source, 2.0, 2.005);
    EXPECT_NEAR(brief[1], 1.0f, 1e-3);
    EXPECT_LT(brief[0], 0.5f);
    EXPECT_EQ(failure([&] { e.embedSpan(source, 6.0, 8.25); }), "Processing failed: embedSpan: empty span [6.0s, 8.25s)");
}

TEST_F(OfflineEmbeddingTest, EveryUsableLocalSpeakerOfEveryWindowGetsAnEmbedding) {
    // Speaker 0 alone for 300 frames, then speakers 0 and 1 together; speaker 2 silent.
    std::vector<std::vector<float>> weights = frames(300, {1, 0, 0});
    for (int i = 0; i < 289; ++i) weights.push_back({1, 1, 0});
    std::vector<float> audio(16 * 16000, 0.1f);
    const auto e = extractor();
    const auto out = e.extractEmbeddings(audio, segmentationOf(8, weights));
    // Speaker 1 only ever speaks in overlap: no embedding. Speaker 0 keeps its clean frames.
    ASSERT_EQ(out.size(), 8u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].chunkIndex, static_cast<std::int64_t>(i));
        EXPECT_EQ(out[i].speakerIndex, 0);
        EXPECT_EQ(out[i].startFrame, 0);
        EXPECT_EQ(out[i].endFrame, 299);
        EXPECT_DOUBLE_EQ(out[i].startTime, 2.0 * static_cast<double>(i));
        EXPECT_NEAR(out[i].endTime, 2.0 * static_cast<double>(i) + 300 * 10.0 / 589, 1e-9);
        EXPECT_EQ(out[i].frameWeights.size(), 589u);
        EXPECT_EQ(out[i].embedding256.size(), 256u);
        ASSERT_EQ(out[i].rho128.size(), 128u);
        EXPECT_NEAR(out[i].rho128[0], 10.0 * out[i].embedding256[0], 1e-4);
    }
    // The window starting at 14 s runs past the end of the 16 s recording: its tail is silent.
    EXPECT_LT(out[7].embedding256[0], out[0].embedding256[0]);
    EXPECT_NEAR(out[0].embedding256[0], 1.0f, 1e-4);

    // Windows from the end of the recording on hold no audio and give no embedding.
    EXPECT_EQ(e.extractEmbeddings(audio, segmentationOf(10, weights)).size(), 8u);

    // 589 frames: one fifth is 117.8, so 117 clean frames are too few and 118 enough.
    auto withClean = [](int clean) {
        auto w = frames(static_cast<std::size_t>(clean), {1, 0});
        for (int i = clean; i < 589; ++i) w.push_back({0, 0});
        return w;
    };
    EXPECT_TRUE(e.extractEmbeddings(audio, segmentationOf(1, withClean(117))).empty());
    EXPECT_EQ(e.extractEmbeddings(audio, segmentationOf(1, withClean(118))).size(), 1u);
}

TEST_F(OfflineEmbeddingTest, ASegmentationsOwnFrameDurationPlacesTheSpans) {
    // 20 frames of speaker 0, active in frames 4 to 11, in a window starting at 2 s. A frame
    // duration of its own places them; without one the frames share the 10 s window.
    struct Case {
        double frameDuration, start, end;
    };
    std::vector<std::vector<float>> weights = frames(20, {0, 0});
    for (int i = 4; i < 12; ++i) weights[static_cast<std::size_t>(i)] = {1, 0};
    std::vector<float> audio(16 * 16000, 0.1f);
    for (const Case& c : {Case{0.25, 3.0, 5.0}, Case{0.125, 2.5, 3.5}, Case{0.0, 4.0, 8.0}}) {
        auto seg = segmentationOf(1, weights);
        seg.chunkOffsets = {2.0};
        seg.frameDuration = c.frameDuration;
        const auto out = extractor().extractEmbeddings(audio, seg);
        ASSERT_EQ(out.size(), 1u) << c.frameDuration;
        EXPECT_EQ(out[0].startFrame, 4) << c.frameDuration;
        EXPECT_EQ(out[0].endFrame, 11) << c.frameDuration;
        EXPECT_DOUBLE_EQ(out[0].startTime, c.start) << c.frameDuration;
        EXPECT_DOUBLE_EQ(out[0].endTime, c.end) << c.frameDuration;
    }
}

TEST_F(OfflineEmbeddingTest, ChunksWithoutAUsableOffsetSitOneWindowPerIndex) {
    // Voice 0.1 for the first 10 s, voice 0.2 for the next: each window reads its own voice.
    std::vector<float> audio(20 * 16000, 0.1f);
    std::fill(audio.begin() + 10 * 16000, audio.end(), 0.2f);
    struct Case {
        const char* name;
        std::vector<double> offsets;
    };
    for (const Case& c : {Case{"no offsets", {}}, Case{"a non-finite offset", {0.0, NAN}}}) {
        auto seg = segmentationOf(2, frames(589, {1, 0, 0}));
        seg.chunkOffsets = c.offsets;
        const auto out = extractor().extractEmbeddings(audio, seg);
        ASSERT_EQ(out.size(), 2u) << c.name;
        EXPECT_DOUBLE_EQ(out[0].startTime, 0.0) << c.name;
        EXPECT_DOUBLE_EQ(out[1].startTime, 10.0) << c.name;
        EXPECT_NEAR(out[0].embedding256[0], 1.0f, 1e-3) << c.name;
        EXPECT_NEAR(out[1].embedding256[1], 1.0f, 1e-3) << c.name;
    }
}

TEST_F(OfflineEmbeddingTest, ProjectionBatchesFollowTheBatchSizeAndCancellationStops) {
    const std::vector<float> audio(90 * 16000, 0.3f);
    const auto seg = segmentationOf(40, frames(589, {0, 0, 1}));
    EXPECT_EQ(extractor().extractEmbeddings(audio, seg).size(), 40u);
    EXPECT_TRUE(timingLineContains("batches(fbank=2, plda=2)"));
    EXPECT_FALSE(timingLineContains("=-"));  // totals and means of elapsed times are never negative
    OfflineDiarizerConfig single;
    single.embedding.batchSize = 1;
    platform::SystemLog::shared().clear();
    EXPECT_EQ(extractor(single).extractEmbeddings(audio, seg).size(), 40u);
    EXPECT_TRUE(timingLineContains("batches(fbank=40, plda=40)"));

    OfflineDiarizerConfig reuse;
    reuse.embedding.skipStrategy = OfflineDiarizerConfig::EmbeddingSkipStrategy::maskSimilarity(0.99f);
    platform::SystemLog::shared().clear();
    const auto reused = extractor(reuse).extractEmbeddings(audio, seg);
    EXPECT_EQ(reused.size(), 40u);
    EXPECT_TRUE(timingLineContains(", skipped=38/40"));
    // 64 windows are two FBANK batches of 32, each embedding its first window only.
    platform::SystemLog::shared().clear();
    EXPECT_EQ(extractor(reuse).extractEmbeddings(std::vector<float>(140 * 16000, 0.3f), segmentationOf(64, frames(589, {0, 0, 1}))).size(), 64u);
    EXPECT_TRUE(timingLineContains("batches(fbank=2, plda=2), skipped=62/64"));

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(extractor().extractEmbeddings(audio, seg, stop.get_token()), platform::Cancelled);
}

TEST_F(OfflineEmbeddingTest, MasksFallBackToTheWholeMaskAndTheCountsLineTalliesThem) {
    // Window 0: speaker 0 alone in frames 0-149 and with speaker 1 in 150-199. Window 1: speaker 1
    // in frames 0-309, with speaker 0 at exactly 0.001 (not overlap) in 300-309, and speaker 1 at
    // 0.001 in frame 320 (no part of its span).
    SegmentationOutput seg = segmentationOf(2, frames(589, {0, 0, 0}));
    auto& w0 = seg.speakerWeights[0];
    auto& w1 = seg.speakerWeights[1];
    for (int f = 0; f < 200; ++f) w0[static_cast<std::size_t>(f)] = {1, f < 150 ? 0.0f : 1.0f, 0};
    for (int f = 0; f < 310; ++f) w1[static_cast<std::size_t>(f)] = {f < 300 ? 0.0f : 0.001f, 1, 0};
    w1[320] = {0, 0.001f, 0};
    const std::vector<float> audio(16 * 16000, 0.1f);
    struct Row {
        double minSeconds;
        bool excludeOverlap;
        std::int64_t firstEnd;   // last frame of speaker 0's span in window 0
        float firstOverlap;      // its weight in overlapped frame 150
        std::string counts;
    };
    // A minimum of 3 s is 177 frames: 150 clean frames pass the one-fifth limit (117.8) but not
    // the minimum, so the whole mask (200 frames) is taken; 1 s (59 frames) keeps the clean one.
    for (const Row& r : {Row{3.0, true, 199, 1.0f, "2 (meanActiveFrames=255.00, fallbackMasks=1, emptyMasks=4)"},
                         Row{1.0, true, 149, 0.0f, "2 (meanActiveFrames=230.00, fallbackMasks=0, emptyMasks=4)"},
                         Row{3.0, false, 199, 1.0f, "2 (meanActiveFrames=255.00, fallbackMasks=0, emptyMasks=4)"}}) {
        platform::SystemLog::shared().clear();
        OfflineDiarizerConfig config;
        config.embedding.minSegmentDurationSeconds = r.minSeconds;
        config.embedding.excludeOverlap = r.excludeOverlap;
        const auto out = extractor(config).extractEmbeddings(audio, seg);
        ASSERT_EQ(out.size(), 2u) << r.counts;
        EXPECT_EQ(out[0].chunkIndex, 0);
        EXPECT_EQ(out[0].speakerIndex, 0);
        EXPECT_EQ(out[0].startFrame, 0);
        EXPECT_EQ(out[0].endFrame, r.firstEnd) << r.counts;
        EXPECT_EQ(out[0].frameWeights.at(150), r.firstOverlap) << r.counts;
        EXPECT_EQ(out[1].chunkIndex, 1);
        EXPECT_EQ(out[1].speakerIndex, 1);
        EXPECT_EQ(out[1].startFrame, 0);
        EXPECT_EQ(out[1].endFrame, 309) << r.counts;
        EXPECT_TRUE(logged("OfflineEmbedding", "Embedding masks generated: " + r.counts)) << r.counts;
    }
    platform::SystemLog::shared().clear();
    EXPECT_TRUE(extractor().extractEmbeddings(audio, segmentationOf(1, frames(589, {0, 0.001f, 0}))).empty());
    EXPECT_TRUE(logged("OfflineEmbedding", "Embedding extractor produced no valid speaker masks"));
}

TEST_F(OfflineEmbeddingTest, AnEmbeddingIsReusedOnlyForAMaskAsAlikeAsTheThreshold) {
    // Windows of one FBANK batch. Masks of 400 active frames are exactly alike (cosine 1);
    // masks of another frame count are never compared, so only a threshold of 0 reuses them.
    const std::vector<float> audio(30 * 16000, 0.3f);
    std::vector<std::vector<float>> alike = frames(400, {0, 0, 1});
    alike.resize(589, {0, 0, 0});
    SegmentationOutput mixed = segmentationOf(2, frames(589, {0, 0, 1}));
    mixed.speakerWeights[1] = frames(500, {0, 0, 1});
    struct Row {
        const char* name;
        SegmentationOutput seg;
        float threshold;
        std::string skipped;  // empty: nothing reused
    };
    for (const Row& r : {Row{"alike at 1", segmentationOf(3, alike), 1.0f, ", skipped=2/3"},
                         Row{"lengths at 0", mixed, 0.0f, ", skipped=1/2"},
                         Row{"lengths at 0.5", mixed, 0.5f, ""}}) {
        OfflineDiarizerConfig config;
        config.embedding.skipStrategy = OfflineDiarizerConfig::EmbeddingSkipStrategy::maskSimilarity(r.threshold);
        platform::SystemLog::shared().clear();
        const auto out = extractor(config).extractEmbeddings(audio, r.seg);
        EXPECT_EQ(out.size(), static_cast<std::size_t>(r.seg.numChunks)) << r.name;
        if (r.skipped.empty()) EXPECT_FALSE(timingLineContains("skipped=")) << r.name;
        else EXPECT_TRUE(timingLineContains(r.skipped)) << r.name;
    }
}

TEST_F(OfflineEmbeddingTest, EachStageOfTheTimingLineSumsItsOwnTimes) {
    // A clock whose n-th reading is n² ms: every measured span has its own length, so each
    // stage's total and mean tell a lost, doubled or swapped figure. One window: speakers 0 and
    // 1 silent (two mask preparations each), speaker 2 embedded.
    auto e = extractor();
    int readings = 0;
    e.clock = [&readings] {
        ++readings;
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(readings * readings));
    };
    const auto out = e.extractEmbeddings(std::vector<float>(10 * 16000, 0.3f), segmentationOf(1, frames(589, {0, 0, 1})));
    ASSERT_EQ(out.size(), 1u);
    // fbank 2² − 1²; masks (4² − 3²) + (6² − 5²) + (8² − 7²); resampling 10² − 9²; embedding
    // 12² − 11²; PLDA 14² − 13².
    EXPECT_TRUE(logged("OfflineEmbedding",
                       "Embedding timings: fbankTotal=3.00ms (perWindow=3.000ms), maskPrepTotal=33.00ms (perEval=11.000ms), "
                       "resampleTotal=19.00ms (perValid=19.000ms), embeddingTotal=23.00ms (perValid=23.000ms), "
                       "pldaTotal=27.00ms (perValid=27.000ms), batches(fbank=1, plda=1)"));
    EXPECT_EQ(readings, 14);
}
