// The detector on the real silero weights (unpacked by scripts/setup), through the model
// layer's adapter, on speech made with espeak-ng and silences made with sox.

#include "speech/VAD/VadManager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "VAD/support/VadFixtures.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

// Resolved before any test moves HOME.
const fs::path weights = sileroWeights();

class SileroVadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(weights)) << weights << " is missing; run scripts/setup";
        vad.emplace(VadConfig{}, platform::ml::Model::load(linkSileroModel(tmp / "Silero.mlmodelc")));
    }
    platform::ml::testing::TempFolder tmp;
    std::optional<VadManager> vad;
};

void append(std::vector<float>& to, const std::vector<float>& part) { to.insert(to.end(), part.begin(), part.end()); }

// Segment edges sit on the 256 ms chunk grid less or plus the 0.1 s padding, and a chunk counts
// as speech when at least half of it is: every edge lies within the padding and one chunk of
// the true edge of the speech.
constexpr double kChunk = 0.256, kPadding = 0.1;

void expectNear(double edge, double truth, const std::string& what) {
    EXPECT_LE(std::fabs(edge - truth), kChunk + kPadding + 1e-9) << what << " at " << edge << ", the speech at " << truth;
}

void expectCovers(const VadSegment& segment, double start, double end, const std::string& what) {
    expectNear(segment.startTime, start, what + ": start");
    expectNear(segment.endTime, end, what + ": end");
}

}  // namespace

TEST_F(SileroVadManagerTest, TwoSentencesApartGiveTwoSegmentsAtTheSilences) {
    const auto first = spokenSentence(tmp.path(), "Please write this down.");
    const auto second = spokenSentence(tmp.path(), "The meeting moves to Thursday morning.");
    ASSERT_GT(first.size(), 8000u);
    ASSERT_GT(second.size(), 8000u);
    // A live end event waits for four silent chunks (1.024 s) after the last speech chunk.
    const double lead = 1.0, gap = 1.5, tail = 1.5;
    std::vector<float> audio;
    append(audio, soxSilence(tmp.path(), lead));
    append(audio, first);
    append(audio, soxSilence(tmp.path(), gap));
    append(audio, second);
    append(audio, soxSilence(tmp.path(), tail));
    const double firstEnd = lead + double(first.size()) / 16000;
    const double secondStart = firstEnd + gap;
    const double secondEnd = secondStart + double(second.size()) / 16000;
    ASSERT_NEAR(double(audio.size()) / 16000, secondEnd + tail, 1e-3);

    const auto segments = vad->segmentSpeech(audio);
    ASSERT_EQ(segments.size(), 2u);
    expectCovers(segments[0], lead, firstEnd, "first sentence");
    expectCovers(segments[1], secondStart, secondEnd, "second sentence");

    // The live events find the same speech: a start and an end for each sentence.
    auto state = vad->makeStreamState();
    std::vector<VadStreamEvent> events;
    for (std::size_t start = 0; start < audio.size(); start += 4096) {
        const auto n = std::min<std::size_t>(4096, audio.size() - start);
        const auto r = vad->processStreamingChunk(std::span<const float>(audio).subspan(start, n), state, {}, true, 2);
        state = r.state;
        if (r.event) events.push_back(*r.event);
    }
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[0].isStart() && events[2].isStart());
    EXPECT_TRUE(events[1].isEnd() && events[3].isEnd());
    EXPECT_NEAR(*events[0].time, lead, 0.3);
    EXPECT_NEAR(*events[2].time, secondStart, 0.3);
}

TEST_F(SileroVadManagerTest, SegmentsHoldSpokenSentencesOffTheChunkGridInSeveralVoicesAndSpeeds) {
    struct Case {
        std::string voice;
        int wordsPerMinute;
        double lead;  // none of these lines up with the 0.256 s chunk grid
        std::vector<std::string> sentences;
        std::vector<double> gaps;
    } cases[] = {
        {"en", 120, 0.37, {"Please write this down.", "My phone number changed last week.", "Open the window before the storm."},
         {1.3, 2.0}},
        {"en-us+f3", 175, 1.13, {"Bring the blue folder to the meeting.", "We moved the date to Monday."}, {1.5}},
        {"en-gb-scotland", 210, 0.81, {"My phone number changed last week.", "Please write this down.",
                                       "We moved the date to Monday."}, {1.6, 1.3}},
        {"en+m3", 150, 0.55, {"Open the window before the storm.", "Bring the blue folder to the meeting."}, {2.0}},
    };
    for (const auto& c : cases) {
        const std::string name = c.voice + " at " + std::to_string(c.wordsPerMinute);
        std::vector<float> audio = soxSilence(tmp.path(), c.lead);
        std::vector<std::pair<double, double>> truth;
        for (std::size_t k = 0; k < c.sentences.size(); ++k) {
            const auto spoken = spokenSentence(tmp.path(), c.sentences[k], c.voice, c.wordsPerMinute);
            ASSERT_GT(spoken.size(), 8000u) << name;
            const double start = double(audio.size()) / 16000;
            append(audio, spoken);
            truth.push_back({start, double(audio.size()) / 16000});
            append(audio, soxSilence(tmp.path(), k < c.gaps.size() ? c.gaps[k] : 1.5));
        }
        const auto results = vad->processAudioSamples(audio);
        const auto segments = vad->segmentSpeech(results, static_cast<std::int64_t>(audio.size()));
        ASSERT_EQ(segments.size(), truth.size()) << name;
        for (std::size_t k = 0; k < truth.size(); ++k)
            expectCovers(segments[k], truth[k].first, truth[k].second, name + ", sentence " + std::to_string(k));

        // Live detection reports the same edges: a start before each sentence, an end after it.
        auto state = vad->makeStreamState();
        std::vector<VadStreamEvent> events;
        for (std::size_t at = 0; at < audio.size(); at += 4096) {
            const auto n = std::min<std::size_t>(4096, audio.size() - at);
            const auto r = vad->processStreamingChunk(std::span<const float>(audio).subspan(at, n), state, {}, false, 2);
            state = r.state;
            if (r.event) events.push_back(*r.event);
        }
        ASSERT_EQ(events.size(), 2 * truth.size()) << name;
        for (std::size_t k = 0; k < truth.size(); ++k) {
            EXPECT_TRUE(events[2 * k].isStart() && events[2 * k + 1].isEnd()) << name;
            expectNear(double(events[2 * k].sampleIndex) / 16000, truth[k].first, name + ", live start " + std::to_string(k));
            expectNear(double(events[2 * k + 1].sampleIndex) / 16000, truth[k].second, name + ", live end " + std::to_string(k));
        }
    }
}

// Recordings whose edges fall where a chunk holds only part of a word: the onset in the last
// 100 to 200 ms of a chunk, or a 1.2 s pause that leaves only three whole silent chunks. Every
// segment starts no more than 32 ms after its speech and ends no more than 32 ms before it,
// and every pause of 1.2 s splits. (The first is a recording that lost 138 ms of its onset.)
TEST_F(SileroVadManagerTest, SegmentsNeitherClipSpeechNorJoinAcrossPausesOfOnePointTwoSeconds) {
    const std::string train = "The train was late again this morning", window = "Open the window before the storm";
    const std::string thanks = "Thank you for calling so early", folder = "Bring the blue folder to the meeting";
    struct Case {
        SyntheticVoice voice;
        double lead;
        std::vector<std::string> sentences;
    } cases[] = {
        {{"espeak-ng", "en-us+f5", 220}, 1.042, {train}},
        {{"espeak-ng", "en-us+f5", 220}, 0.5, {train, window}},
        {{"espeak-ng", "en", 150}, 0.569, {thanks, folder}},
        {{"flite", "slt"}, 0.707, {thanks, folder}},
        {{"flite", "awb"}, 0.6, {thanks, folder}},
        {{"festival", "kal_diphone"}, 0.669, {train, window}},
    };
    constexpr double pause = 1.2, tail = 1.0, tolerance = 0.032;
    for (const auto& c : cases) {
        const std::string name = c.voice.engine + " " + c.voice.voice + " from " + std::to_string(c.lead);
        std::vector<float> audio(static_cast<std::size_t>(c.lead * 16000), 0.0f);
        std::vector<std::pair<double, double>> truth;
        for (std::size_t k = 0; k < c.sentences.size(); ++k) {
            if (k > 0) audio.resize(audio.size() + static_cast<std::size_t>(pause * 16000), 0.0f);
            const double start = double(audio.size()) / 16000;
            append(audio, synthesisedSpeech(tmp.path(), c.voice, c.sentences[k]));
            truth.emplace_back(start, double(audio.size()) / 16000);
        }
        audio.resize(audio.size() + static_cast<std::size_t>(tail * 16000), 0.0f);
        const auto segments = vad->segmentSpeech(audio);
        ASSERT_EQ(segments.size(), truth.size()) << name;
        for (std::size_t k = 0; k < truth.size(); ++k) {
            const std::string what = name + ", sentence " + std::to_string(k);
            EXPECT_LE(segments[k].startTime, truth[k].first + tolerance) << what << " starts late";
            EXPECT_GE(segments[k].endTime, truth[k].second - tolerance) << what << " ends early";
            expectCovers(segments[k], truth[k].first, truth[k].second, what);
        }
    }
}

TEST_F(SileroVadManagerTest, SilenceAndQuietNoiseHoldNoSpeech) {
    EXPECT_TRUE(vad->segmentSpeech(soxSilence(tmp.path(), 4.0)).empty());
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.01f, 0.01f);  // peaks at -40 dBFS
    std::vector<float> noise(4 * 16000);
    for (auto& v : noise) v = uniform(random);
    const auto results = vad->processAudioSamples(noise);
    EXPECT_TRUE(vad->segmentSpeech(results, static_cast<std::int64_t>(noise.size())).empty());
    for (const auto& r : results) EXPECT_LT(r.probability, 0.5f);
}

namespace {
class SileroVadHubTest : public HubFixture {};
}  // namespace

TEST_F(SileroVadHubTest, TheHubServesTheRealWeightsAsTheDetectorsModel) {
    ASSERT_TRUE(fs::exists(weights));
    const std::string model = "silero-vad-unified-256ms-v6.2.1.mlmodelc";
    hub.addFile("Brenvale/silero-vad-coreml", model + "/coremldata.bin", "core");
    hub.addFile("Brenvale/silero-vad-coreml", model + "/model.onnx", readFile(weights));
    VadManager vad(VadConfig{}, home.path() / "base");
    ASSERT_TRUE(vad.isAvailable());
    platform::ml::testing::TempFolder tmp;
    std::vector<float> audio = soxSilence(tmp.path(), 1.0);
    append(audio, spokenSentence(tmp.path(), "Please write this down."));
    append(audio, soxSilence(tmp.path(), 1.0));
    const auto results = vad.processAudioSamples(audio);
    EXPECT_LT(results.front().probability, 0.1f);
    EXPECT_LT(results.back().probability, 0.1f);
    EXPECT_EQ(vad.segmentSpeech(results, static_cast<std::int64_t>(audio.size())).size(), 1u);
}
