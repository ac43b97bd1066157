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

}  // namespace

TEST_F(SileroVadManagerTest, TwoSentencesApartGiveTwoSegmentsAtTheSilences) {
    const auto first = spokenSentence(tmp.path(), "Please write this down.");
    const auto second = spokenSentence(tmp.path(), "The meeting moves to Thursday morning.");
    ASSERT_GT(first.size(), 8000u);
    ASSERT_GT(second.size(), 8000u);
    const double lead = 1.0, gap = 1.5, tail = 1.0;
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
    const double tolerance = 0.15;
    EXPECT_NEAR(segments[0].startTime, lead, tolerance);
    EXPECT_NEAR(segments[0].endTime, firstEnd, tolerance);
    EXPECT_NEAR(segments[1].startTime, secondStart, tolerance);
    EXPECT_NEAR(segments[1].endTime, secondEnd, tolerance);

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
