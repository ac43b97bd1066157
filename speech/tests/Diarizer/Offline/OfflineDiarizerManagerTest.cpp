#include "speech/Diarizer/Offline/Core/OfflineDiarizerManager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "Diarizer/support/ScriptedOfflineModels.hpp"
#include "Diarizer/support/Voices.hpp"
#include "platform/Error.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "support/NonFiniteSamples.hpp"
#include "speech/Shared/Audio/AudioSourceFactory.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "support/TestEnvironment.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

constexpr double kFrame = 10.0 / 589.0;

// Audio at 16 kHz: each (seconds, level) piece in turn.
std::vector<float> pieces(const std::vector<std::pair<double, float>>& parts) {
    std::vector<float> out;
    for (const auto& [seconds, level] : parts)
        out.insert(out.end(), static_cast<std::size_t>(std::llround(seconds * 16000)), level);
    return out;
}

// A source over samples in memory that records every copy (offset, count) in call order
// and can fail one of them.
class RecordingSource final : public AudioSampleSource {
public:
    explicit RecordingSource(std::vector<float> samples) : inner_(std::move(samples)) {}
    long sampleCount() const override { return inner_.sampleCount(); }
    void copySamples(float* destination, long offset, long count) const override {
        {
            std::lock_guard lock(mutex_);
            calls_.emplace_back(offset, count);
            if (failAt_ && *failAt_ == std::make_pair(offset, count)) throw std::runtime_error("the disk went away");
        }
        cv_.notify_all();
        inner_.copySamples(destination, offset, count);
    }
    void failAt(long offset, long count) { failAt_ = std::make_pair(offset, count); }
    // Waits (up to 10 s) until this copy has been asked for.
    bool waitFor(long offset, long count) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return seen(offset, count); });
    }
    std::vector<std::pair<long, long>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    bool seen(long offset, long count) const {
        for (const auto& c : calls_)
            if (c == std::make_pair(offset, count)) return true;
        return false;
    }
    ArrayAudioSampleSource inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    mutable std::vector<std::pair<long, long>> calls_;
    std::optional<std::pair<long, long>> failAt_;
};

std::ptrdiff_t indexOf(const std::vector<std::pair<long, long>>& calls, long offset, long count) {
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == std::make_pair(offset, count)) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Two voices taking 5-second turns over 60 s, A first.
std::vector<float> twoVoices() {
    std::vector<std::pair<double, float>> parts;
    for (int i = 0; i < 12; ++i) parts.push_back({5.0, i % 2 == 0 ? 0.1f : 0.2f});
    return pieces(parts);
}

class OfflineDiarizerManagerTest : public ::testing::Test {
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

    OfflineDiarizerManager manager(OfflineDiarizerConfig config = {}) {
        OfflineDiarizerManager m(std::move(config));
        m.initialize(*models_);
        return m;
    }

    static platform::ml::testing::TempFolder* folder_;
    static OfflineDiarizerModels* models_;
    platform::ml::testing::TempFolder tmp;
};

platform::ml::testing::TempFolder* OfflineDiarizerManagerTest::folder_ = nullptr;
OfflineDiarizerModels* OfflineDiarizerManagerTest::models_ = nullptr;

}  // namespace

TEST_F(OfflineDiarizerManagerTest, TwoVoicesBecomeAlternatingExclusiveTurns) {
    auto m = manager();
    const auto result = m.process(twoVoices());
    ASSERT_EQ(result.segments.size(), 12u);
    const std::string first = result.segments[0].speakerId;
    EXPECT_TRUE(first == "S1" || first == "S2");
    std::set<std::string> speakers;
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        const auto& s = result.segments[i];
        speakers.insert(s.speakerId);
        EXPECT_EQ(s.speakerId == first, i % 2 == 0) << i;
        EXPECT_NEAR(s.startTimeSeconds, i * 5.0, kFrame + 1e-4) << i;
        EXPECT_NEAR(s.endTimeSeconds, (i + 1) * 5.0, kFrame + 1e-4) << i;
        EXPECT_GE(s.durationSeconds(), 1.0f);
        if (i > 0) {
            EXPECT_GE(s.startTimeSeconds, result.segments[i - 1].endTimeSeconds);
        }
    }
    EXPECT_EQ(speakers, (std::set<std::string>{"S1", "S2"}));
    ASSERT_TRUE(result.speakerDatabase);
    EXPECT_EQ(result.speakerDatabase->size(), 2u);
    ASSERT_TRUE(result.timings);
    EXPECT_GE(result.timings->postProcessingSeconds, 0.0);
    EXPECT_FALSE(result.chunkEmbeddings);
}

TEST_F(OfflineDiarizerManagerTest, NonFiniteSamplesAreHeardAsSilence) {
    // Every 97th sample lies; a kept lie would reach the segmentation and embedding models.
    const auto [lying, silent] = withNonFiniteSamples(twoVoices());
    auto turns = [&](const std::vector<float>& audio) {
        auto m = manager();
        std::vector<std::tuple<std::string, float, float>> out;
        for (const auto& s : m.process(audio).segments) out.emplace_back(s.speakerId, s.startTimeSeconds, s.endTimeSeconds);
        return out;
    };
    const auto twin = turns(silent);
    EXPECT_EQ(twin.size(), 12u);
    EXPECT_EQ(turns(lying), twin);
}

TEST_F(OfflineDiarizerManagerTest, ShortRecordingsKeepEachVoiceApart) {
    // A few embeddings per voice: the clustering must neither fold two voices into one
    // speaker nor split one voice in two.
    struct Case {
        const char* name;
        std::vector<std::pair<double, float>> parts;
        std::vector<int> voices;  // the expected speaker of each piece, by first appearance
    };
    const std::vector<Case> cases = {
        {"20 s, two halves", {{10, 0.1f}, {10, 0.2f}}, {0, 1}},
        {"20 s, four turns", {{5, 0.2f}, {5, 0.1f}, {5, 0.2f}, {5, 0.1f}}, {0, 1, 0, 1}},
        {"12 s, two halves", {{6, 0.1f}, {6, 0.2f}}, {0, 1}},
        {"20 s, one voice", {{20, 0.1f}}, {0}},
        // One window, so one embedding: the warm start is the single label.
        {"10 s, one window", {{10, 0.2f}}, {0}},
        {"4 s, one short window", {{4, 0.1f}}, {0}},
    };
    auto m = manager();
    for (const auto& c : cases) {
        const auto result = m.process(pieces(c.parts));
        ASSERT_EQ(result.segments.size(), c.parts.size()) << c.name;
        std::vector<std::string> names;
        double start = 0;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const auto& s = result.segments[i];
            EXPECT_NEAR(s.startTimeSeconds, start, kFrame + 1e-4) << c.name << " piece " << i;
            start += c.parts[i].first;
            EXPECT_NEAR(s.endTimeSeconds, start, kFrame + 1e-4) << c.name << " piece " << i;
            const auto voice = static_cast<std::size_t>(c.voices[i]);
            if (voice == names.size()) names.push_back(s.speakerId);
            ASSERT_LT(voice, names.size()) << c.name;
            EXPECT_EQ(s.speakerId, names[voice]) << c.name << " piece " << i;
        }
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << c.name;
        ASSERT_TRUE(result.speakerDatabase) << c.name;
        EXPECT_EQ(result.speakerDatabase->size(), names.size()) << c.name;
    }
}

TEST_F(OfflineDiarizerManagerTest, AnExactSpeakerCountIsForcedByReclustering) {
    // The first voice drifts a little in its last turn; left alone it stays one speaker.
    const auto audio = pieces({{10, 0.1f}, {10, 0.2f}, {10, 0.1f}, {10, 0.2f}, {10, 0.107f}, {10, 0.2f}});
    auto free = manager();
    std::set<std::string> unforced;
    for (const auto& s : free.process(audio).segments) unforced.insert(s.speakerId);
    EXPECT_EQ(unforced.size(), 2u);

    auto forced = manager(OfflineDiarizerConfig{}.withSpeakers(3));
    const auto result = forced.process(audio);
    std::set<std::string> speakers;
    for (const auto& s : result.segments) speakers.insert(s.speakerId);
    EXPECT_EQ(speakers, (std::set<std::string>{"S1", "S2", "S3"}));
    EXPECT_TRUE(logged("OfflineVBx", "Speaker count 2 outside bounds [3, 3]; re-clustering to 3"));

    // A lower or an upper bound alone is enforced the same way (the other bound is the 45
    // embeddings, or 1).
    struct Bound {
        std::optional<std::int64_t> min, max;
        std::set<std::string> speakers;
        std::string line;
    };
    for (const Bound& b : {Bound{3, std::nullopt, {"S1", "S2", "S3"}, "Speaker count 2 outside bounds [3, 45]; re-clustering to 3"},
                           Bound{std::nullopt, 1, {"S1"}, "Speaker count 2 outside bounds [1, 1]; re-clustering to 1"}}) {
        platform::SystemLog::shared().clear();
        auto bounded = manager(OfflineDiarizerConfig{}.withSpeakers(b.min, b.max));
        std::set<std::string> found;
        for (const auto& s : bounded.process(audio).segments) found.insert(s.speakerId);
        EXPECT_EQ(found, b.speakers) << b.line;
        EXPECT_TRUE(logged("OfflineVBx", b.line)) << b.line;
    }
}

TEST_F(OfflineDiarizerManagerTest, EmptyAudioFileFailsWithNoSpeechAndLeavesNoTemporaryFile) {
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    const auto wav = AudioWAV::data(std::vector<float>{}, 16000, false);
    std::ofstream(tmp / "empty.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    auto m = manager();
    try {
        m.process(tmp / "empty.wav");
        FAIL() << "expected an error";
    } catch (const OfflineDiarizationError& e) {
        EXPECT_EQ(e.errorCase(), OfflineDiarizationErrorCase::noSpeechDetected);
        EXPECT_STREQ(e.what(), "No speech detected in audio");
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp.path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"empty.wav"});

    // An unreadable file fails in the conversion and leaves nothing either.
    std::ofstream(tmp / "noise.wav") << "not audio";
    EXPECT_ANY_THROW(m.process(tmp / "noise.wav"));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
}

TEST_F(OfflineDiarizerManagerTest, ExportWritesOneRecordPerEmbeddingAtomically) {
    OfflineDiarizerConfig config;
    config.exportSettings.embeddingsPath = (tmp / "embeddings.json").string();
    config.exposeChunkEmbeddings = true;
    std::ofstream(tmp / "embeddings.json") << "an older export";
    auto m = manager(config);
    const auto prepared = m.prepare(twoVoices());
    const auto result = m.cluster(prepared);
    const auto j = nlohmann::json::parse(readFile(tmp / "embeddings.json"));
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), prepared.timedEmbeddings.size());
    ASSERT_TRUE(result.chunkEmbeddings);
    ASSERT_EQ(result.chunkEmbeddings->size(), j.size());
    const std::vector<std::string> keys = {"chunkIndex", "speakerIndex", "startFrame", "endFrame", "startTime",
                                           "endTime",    "embedding256", "rho128",     "cluster"};
    for (std::size_t i = 0; i < j.size(); ++i) {
        const auto& record = j[i];
        std::vector<std::string> order;
        for (auto it = record.begin(); it != record.end(); ++it) order.push_back(it.key());
        std::vector<std::string> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(order, sorted);  // the parser sorts; the writer's order is checked below
        const auto& e = prepared.timedEmbeddings[i];
        EXPECT_EQ(record["chunkIndex"], e.chunkIndex);
        EXPECT_EQ(record["speakerIndex"], e.speakerIndex);
        EXPECT_EQ(record["startFrame"], e.startFrame);
        EXPECT_EQ(record["endFrame"], e.endFrame);
        EXPECT_DOUBLE_EQ(record["startTime"].template get<double>(), e.startTime);
        EXPECT_EQ(record["embedding256"].size(), 256u);
        EXPECT_EQ(record["rho128"].size(), 128u);
        const std::string id = (*result.chunkEmbeddings)[i].speakerId;
        EXPECT_EQ("S" + std::to_string(record["cluster"].template get<int>() + 1), id);
    }
    const std::string text = readFile(tmp / "embeddings.json");
    EXPECT_LT(text.find("\"chunkIndex\""), text.find("\"speakerIndex\""));
    EXPECT_LT(text.find("\"rho128\""), text.find("\"cluster\""));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(logged("OfflineDiarizer", "Exported " + std::to_string(j.size()) + " embeddings to " +
                                              (tmp / "embeddings.json").string()));
    // The clustering line counts the embeddings given to each cluster, in cluster order.
    std::map<int, int> perCluster;
    for (const auto& record : j) ++perCluster[record["cluster"].template get<int>()];
    std::string histogram;
    for (const auto& [k, n] : perCluster) histogram += (histogram.empty() ? "" : ", ") + std::to_string(k) + ": " + std::to_string(n);
    bool clustered = false;
    for (const auto& m : loggedMessages("OfflineDiarizer"))
        clustered = clustered || (m.rfind("Clustering completed in ", 0) == 0 &&
                                  m.find("s with " + std::to_string(perCluster.size()) + " centroids (assignment histogram: [" +
                                         histogram + "])") != std::string::npos);
    EXPECT_TRUE(clustered) << histogram;
}

// The warm start clusters the raw embeddings; the refinement works on their projection. This
// projection mixes the first two voices' axes (ten times their sum, twice their difference) and
// keeps the others: the two voices of the recording lie 0.3 apart on the unit sphere of the
// projection, within the merging distance, and 1.2 apart in the raw embeddings.
TEST_F(OfflineDiarizerManagerTest, TheWarmStartClustersTheRawEmbeddingsNotTheirProjection) {
    std::vector<float> map(256 * 128, 0.0f);
    map[0 * 128 + 0] = map[1 * 128 + 0] = 10.0f;
    map[0 * 128 + 1] = 2.0f;
    map[1 * 128 + 1] = -2.0f;
    for (int i = 2; i < 128; ++i) map[static_cast<std::size_t>(i * 128 + i)] = 10.0f;
    const auto folder = tmp / "mixing";
    writeOfflineModels(folder);
    using platform::ml::testing::TensorType;
    platform::ml::testing::OnnxModelBuilder()
        .input("embeddings", TensorType::float32, {-1, 256})
        .constant("map", {256, 128}, map)
        .node("MatMul", {"embeddings", "map"}, {"rho"})
        .output("rho", TensorType::float32, {-1, 128})
        .saveModelFolder(folder / "PldaRho.mlmodelc");
    OfflineDiarizerManager m{OfflineDiarizerConfig{}};
    m.initialize(loadOfflineModels(folder));
    const auto result = m.process(twoVoices());
    ASSERT_EQ(result.segments.size(), 12u);
    for (std::size_t i = 0; i < result.segments.size(); ++i)
        EXPECT_EQ(result.segments[i].speakerId == result.segments[0].speakerId, i % 2 == 0) << i;
}

// Speaker-count limits are resolved over the embeddings that train the clustering, the finite
// ones: with five of the 57 embeddings broken an upper bound left open runs to 52.
TEST_F(OfflineDiarizerManagerTest, SpeakerCountLimitsCountOnlyTheFiniteEmbeddings) {
    auto m = manager(OfflineDiarizerConfig{}.withSpeakers(3, std::nullopt));
    auto prepared = m.prepare(twoVoices());
    ASSERT_EQ(prepared.timedEmbeddings.size(), 57u);
    for (std::size_t i = 0; i < 5; ++i) prepared.timedEmbeddings[i].embedding256[0] = std::nanf("");
    std::set<std::string> speakers;
    for (const auto& s : m.cluster(prepared).segments) speakers.insert(s.speakerId);
    EXPECT_TRUE(logged("OfflineVBx", "Speaker count 2 outside bounds [3, 52]; re-clustering to 3"));
    EXPECT_EQ(speakers, (std::set<std::string>{"S1", "S2", "S3"}));
}

TEST_F(OfflineDiarizerManagerTest, ANonFiniteEmbeddingIsExportedAsNullAndTheResultKept) {
    OfflineDiarizerConfig config;
    config.exportSettings.embeddingsPath = (tmp / "embeddings.json").string();
    auto m = manager(config);
    auto prepared = m.prepare(twoVoices());
    prepared.timedEmbeddings[0].embedding256[3] = std::nanf("");
    prepared.timedEmbeddings[1].rho128[0] = INFINITY;
    const auto result = m.cluster(prepared);
    EXPECT_GE(result.segments.size(), 11u);
    const auto j = nlohmann::json::parse(readFile(tmp / "embeddings.json"));
    ASSERT_EQ(j.size(), prepared.timedEmbeddings.size());
    EXPECT_TRUE(j[0]["embedding256"][3].is_null());
    EXPECT_TRUE(j[0]["embedding256"][0].is_number());
    EXPECT_TRUE(j[1]["rho128"][0].is_null());
    EXPECT_TRUE(logged("OfflineDiarizer", "Clustering will use " + std::to_string(j.size() - 1) + "/" +
                                              std::to_string(j.size()) + " embeddings (NaN filtered)"));
}

TEST_F(OfflineDiarizerManagerTest, AnExportThatCannotBeWrittenFailsTheCall) {
    OfflineDiarizerConfig config;
    config.exportSettings.embeddingsPath = (tmp / "missing" / "embeddings.json").string();
    auto m = manager(config);
    try {
        m.process(twoVoices());
        FAIL() << "expected an error";
    } catch (const OfflineDiarizationError& e) {
        EXPECT_EQ(e.errorCase(), OfflineDiarizationErrorCase::exportFailed);
        EXPECT_EQ(std::string(e.what()).rfind("Failed to export data: ", 0), 0u);
    }
    // A folder in the file's place is not replaced; no temporary file is left beside it.
    fs::create_directories(tmp / "taken" / "embeddings.json");
    config.exportSettings.embeddingsPath = (tmp / "taken" / "embeddings.json").string();
    auto blocked = manager(config);
    try {
        blocked.process(twoVoices());
        FAIL() << "expected an error";
    } catch (const OfflineDiarizationError& e) {
        EXPECT_EQ(e.errorCase(), OfflineDiarizationErrorCase::exportFailed);
        EXPECT_EQ(std::string(e.what()).rfind("Failed to export data: cannot write " + (tmp / "taken" / "embeddings.json").string() + ": ", 0), 0u)
            << e.what();
    }
    EXPECT_TRUE(fs::is_directory(tmp / "taken" / "embeddings.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "taken"), fs::directory_iterator()), 1);
}

TEST_F(OfflineDiarizerManagerTest, ASourceWithItsLoadingTimeAndASingleWindowRecording) {
    // A sample source handed over directly keeps the caller's loading time in the timings.
    auto m = manager();
    const auto viaSource = m.process(std::make_shared<ArrayAudioSampleSource>(twoVoices()), 0.25);
    ASSERT_TRUE(viaSource.timings);
    EXPECT_DOUBLE_EQ(viaSource.timings->audioLoadingSeconds, 0.25);
    EXPECT_EQ(viaSource.segments.size(), 12u);

    // Windows a whole window apart: a 10 s recording is one window and one embedding, one speaker.
    OfflineDiarizerConfig apart;
    apart.segmentation.stepRatio = 1.0;
    auto single = manager(apart);
    const auto prepared = single.prepare(pieces({{10, 0.2f}}));
    ASSERT_EQ(prepared.timedEmbeddings.size(), 1u);
    const auto result = single.cluster(prepared);
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].speakerId, "S1");
    EXPECT_NEAR(result.segments[0].endTimeSeconds, 10.0, kFrame + 1e-4);
}

TEST_F(OfflineDiarizerManagerTest, EmbeddingWorkerConsumesChunksWhileSegmentationRuns) {
    // 80 s: 40 windows, segmented in two model batches (32 and 8).
    auto source = std::make_shared<RecordingSource>(pieces({{40, 0.1f}, {40, 0.2f}}));
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    bool embeddedDuringFirstBatch = false;
    auto m = manager();
    const auto prepared = m.prepare(source, 0.5, [&](std::int64_t done, std::int64_t expected) {
        progress.emplace_back(done, expected);
        // Before the second batch is prepared, chunk 1 must already be in the embedding worker.
        if (done == 32) embeddedDuringFirstBatch = source->waitFor(32000, 160000);
    });
    EXPECT_TRUE(embeddedDuringFirstBatch);
    const auto calls = source->calls();
    const auto embeddingCopy = indexOf(calls, 32000, 160000);
    const auto secondBatchCopy = indexOf(calls, 32 * 32000 + 128000, 32000);
    ASSERT_GE(embeddingCopy, 0);
    ASSERT_GE(secondBatchCopy, 0);
    EXPECT_LT(embeddingCopy, secondBatchCopy);
    ASSERT_EQ(progress.size(), 40u);
    EXPECT_EQ(progress.back(), std::make_pair(std::int64_t{40}, std::int64_t{40}));
    EXPECT_EQ(prepared.segmentationChunkCount(), 40);
    EXPECT_EQ(prepared.audioLoadingSeconds, 0.5);
    EXPECT_GT(prepared.embeddingCount(), 0);
}

TEST_F(OfflineDiarizerManagerTest, AFailingWorkerStopsTheOtherAndItsErrorIsRethrown) {
    // 200 s: 100 windows in four batches; the embedding worker fails on its third window.
    auto source = std::make_shared<RecordingSource>(pieces({{100, 0.1f}, {100, 0.2f}}));
    source->failAt(64000, 160000);
    std::atomic<int> reported{0};
    auto m = manager();
    try {
        m.prepare(source, 0, [&](std::int64_t, std::int64_t) { ++reported; });
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the disk went away");
    }
    EXPECT_LT(reported.load(), 100);
    // The manager keeps its models and works again.
    EXPECT_EQ(m.process(twoVoices()).segments.size(), 12u);
}

TEST_F(OfflineDiarizerManagerTest, ProgressEstimateAndValidationComeFirst) {
    auto m = manager();
    std::vector<std::int64_t> totals;
    m.prepare(std::vector<float>(100000, 0.1f), [&](std::int64_t, std::int64_t total) { totals.push_back(total); });
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.front(), 4);

    OfflineDiarizerConfig bad;
    bad.clustering.threshold = 0;
    bad.segmentation.sampleRate = 0;
    auto invalid = manager(bad);
    try {
        invalid.prepare(twoVoices());
        FAIL() << "expected an error";
    } catch (const OfflineDiarizationError& e) {
        EXPECT_STREQ(e.what(), "Invalid configuration: clustering.threshold must be within (0, 2], got 0.0");
    }
    OfflineDiarizerManager bare(OfflineDiarizerConfig{});
    try {
        bare.cluster(PreparedDiarization{});
        FAIL() << "expected an error";
    } catch (const OfflineDiarizationError& e) {
        EXPECT_STREQ(e.what(), "Model not loaded: offline-diarizer");
    }
    try {
        m.cluster(PreparedDiarization{});
        FAIL() << "expected an error";
    } catch (const OfflineDiarizationError& e) {
        EXPECT_STREQ(e.what(), "No speech detected in audio");
    }
}

TEST_F(OfflineDiarizerManagerTest, TheCallersCancellationReachesBothWorkers) {
    auto m = manager();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(m.prepare(twoVoices(), {}, stop.get_token()), platform::Cancelled);

    // Cancelled while the embedding worker waits for more chunks.
    std::stop_source later;
    auto source = std::make_shared<RecordingSource>(pieces({{40, 0.1f}, {40, 0.2f}}));
    EXPECT_THROW(m.prepare(source, 0,
                           [&](std::int64_t done, std::int64_t) {
                               if (done == 32) later.request_stop();
                           },
                           later.get_token()),
                 platform::Cancelled);
}

TEST_F(OfflineDiarizerManagerTest, ZeroVoteReembeddingKeepsTheTurnsOfACleanRecording) {
    OfflineDiarizerConfig config;
    config.zeroVoteReembed.enabled = true;
    config.exposeChunkEmbeddings = true;
    auto m = manager(config);
    const auto result = m.process(twoVoices());
    EXPECT_EQ(result.segments.size(), 12u);
    ASSERT_TRUE(result.chunkEmbeddings);
    EXPECT_FALSE(result.chunkEmbeddings->empty());
}

TEST_F(OfflineDiarizerManagerTest, ABriefTurnNoWindowEmbedsIsReembeddedAndGivenItsVoice) {
    // The second voice speaks 1.5 s amid the first, too briefly for any window to embed it, and
    // again for 16 s at the end. Re-embedding the unvoted stretch gives it the second voice.
    const auto audio = pieces({{16, 0.1f}, {1.5, 0.3f}, {16, 0.1f}, {16, 0.3f}});
    struct Row {
        bool enabled;
        std::vector<std::pair<std::string, double>> turns;  // speaker and end of each turn
    };
    for (const Row& r : {Row{true, {{"S1", 16.0}, {"S2", 17.5}, {"S1", 33.5}, {"S2", 49.5}}},
                         Row{false, {{"S1", 33.5}, {"S2", 49.5}}}}) {
        OfflineDiarizerConfig config;
        config.zeroVoteReembed.enabled = r.enabled;
        platform::SystemLog::shared().clear();
        auto m = manager(config);
        const auto result = m.process(audio);
        ASSERT_EQ(result.segments.size(), r.turns.size()) << r.enabled;
        for (std::size_t i = 0; i < r.turns.size(); ++i) {
            EXPECT_EQ(result.segments[i].speakerId, r.turns[i].first) << r.enabled << " turn " << i;
            EXPECT_NEAR(result.segments[i].endTimeSeconds, r.turns[i].second, kFrame + 1e-3) << r.enabled << " turn " << i;
        }
        EXPECT_EQ(logged("OfflineReconstruction",
                         "Zero-vote re-embed [16.01s\u201317.50s]: assigned S2 (cosines [0.020, 1.000])"),
                  r.enabled);
    }
}
