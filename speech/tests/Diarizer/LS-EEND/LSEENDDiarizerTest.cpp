#include <gtest/gtest.h>

#include <tuple>

#include "Diarizer/support/ScriptedLSEEND.hpp"
#include "Diarizer/support/ScriptedSortformer.hpp"
#include "Diarizer/support/Voices.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDDiarizer.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDError.hpp"
#include "support/NonFiniteSamples.hpp"

using namespace ostrel;
using ostrel::testing::kHighTone;
using ostrel::testing::kLowTone;
using ostrel::testing::toneAudio;

namespace {

std::vector<float> stateValues(const LSEENDDiarizer& d) {
    const auto s = d.session()->takeSnapshot().state;
    std::vector<float> out;
    for (const auto* a : {&s.encRetKv, &s.encRetScale, &s.encConvCache, &s.cnnWindow, &s.decRetKv, &s.decRetScale}) {
        const auto v = (*a)->toFloats();
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

struct Segment {
    std::int64_t slot, start, end;
    bool operator==(const Segment&) const = default;
};
std::vector<Segment> segments(const DiarizerTimeline& t) {
    std::vector<Segment> out;
    for (const auto& [slot, speaker] : t.speakers())
        for (const auto& s : speaker->finalizedSegments()) out.push_back({slot, s.startFrame, s.endFrame});
    return out;
}

class LSEENDDiarizerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SystemLog::shared().clear(); }
    std::shared_ptr<LSEENDModel> model(ostrel::testing::ScriptedLSEENDOptions o = {}) {
        return std::make_shared<LSEENDModel>(
            ostrel::testing::writeScriptedLSEEND(tmp / ("L" + std::to_string(count++) + ".mlmodelc"), o), ComputeUnits::cpuOnly);
    }
    platform::ml::testing::TempFolder tmp;
    int count = 0;
};

}  // namespace

TEST_F(LSEENDDiarizerTest, NothingRunsWithoutAModel) {
    LSEENDDiarizer d;
    EXPECT_NO_THROW(d.addAudio(std::vector<float>{}));
    EXPECT_FALSE(d.isAvailable());
    EXPECT_EQ(d.timeline()->config().numSpeakers, 1);
    EXPECT_FLOAT_EQ(d.timeline()->config().frameDurationSeconds, 0.1f);
    EXPECT_THROW(d.addAudio(std::vector<float>(10, 0.1f)), LSEENDError);
    EXPECT_THROW(d.process(), LSEENDError);
    EXPECT_THROW(d.finalizeSession(), LSEENDError);
    EXPECT_THROW(d.processComplete(std::vector<float>(10, 0.1f), std::nullopt, std::nullopt, true, {}), LSEENDError);
    EXPECT_THROW(d.enrollSpeaker(std::vector<float>(10, 0.1f), std::nullopt, "x", false), LSEENDError);
    d.initialize(model());
    EXPECT_TRUE(d.isAvailable());
    EXPECT_EQ(d.numSpeakers(), 4);
    EXPECT_EQ(d.targetSampleRate(), 16000);
    EXPECT_NEAR(*d.modelFrameHz(), 10.0, 1e-5);
    EXPECT_EQ(d.timeline()->config().numSpeakers, 4);
}

TEST_F(LSEENDDiarizerTest, StreamsBecomeFinalizedFramesAndRepeatAfterReset) {
    LSEENDDiarizer d(model());
    EXPECT_FALSE(d.process(std::vector<float>(4000, 0.0f), std::nullopt));
    EXPECT_EQ(d.numFramesProcessed(), 0);
    d.reset();
    const auto audio = toneAudio({{1.0, 0}, {2.0, kLowTone}, {1.0, 0}, {2.0, kHighTone}, {1.0, 0}});
    auto run = [&] {
        for (std::size_t at = 0; at < audio.size(); at += 3000) {
            const auto update = d.process(std::span(audio).subspan(at, std::min<std::size_t>(3000, audio.size() - at)), 16000.0);
            if (update) {
                EXPECT_TRUE(update->chunkResult.tentativePredictions.empty());
            }
        }
        d.finalizeSession();
        return segments(*d.timeline());
    };
    const auto first = run();
    EXPECT_FALSE(d.finalizeSession());
    // Frame k is the audio at k x 0.1 s: the tones of 1-3 s and 4-6 s exactly.
    EXPECT_EQ(first, (std::vector<Segment>{{0, 10, 30}, {1, 40, 60}}));
    // The first convDelay frames are dropped: frame k is the audio at k * 0.1 s.
    EXPECT_EQ(d.framesFedToModel() - d.numFramesProcessed(), 2);
    d.reset();
    EXPECT_EQ(run(), first);
}

// Every 97th sample lies. Streamed at 16 kHz (with and without a rate) and at 48 kHz, and as a
// whole recording, the model hears the silent twin: the same segments, state and predictions.
TEST_F(LSEENDDiarizerTest, NonFiniteSamplesAreHeardAsSilence) {
    const auto tones = std::vector<std::pair<double, float>>{{1.0, 0}, {2.0, kLowTone}, {1.0, 0}};
    const auto [lying, silent] = ostrel::testing::withNonFiniteSamples(toneAudio(tones));
    const auto [lying48, silent48] = ostrel::testing::withNonFiniteSamples(toneAudio(tones, 48000));
    auto streamed = [&](const std::vector<float>& audio, std::optional<double> rate) {
        LSEENDDiarizer d(model());
        d.addAudio(std::span(audio).first(audio.size() / 2), rate);
        d.process(std::span(audio).subspan(audio.size() / 2), rate);
        d.finalizeSession();
        return std::make_tuple(segments(*d.timeline()), stateValues(d), d.timeline()->finalizedPredictions());
    };
    for (const auto& [lied, twin, rate] : {std::tuple{&lying, &silent, std::optional<double>()},
                                           std::tuple{&lying, &silent, std::optional<double>(16000.0)},
                                           std::tuple{&lying48, &silent48, std::optional<double>(48000.0)}}) {
        SCOPED_TRACE(rate.value_or(0));
        const auto twinHeard = streamed(*twin, rate);
        EXPECT_FALSE(std::get<0>(twinHeard).empty());
        EXPECT_EQ(streamed(*lied, rate), twinHeard);
    }
    auto whole = [&](const std::vector<float>& audio) {
        LSEENDDiarizer d(model());
        return segments(*d.processComplete(audio, std::nullopt, std::nullopt, true, {}));
    };
    EXPECT_EQ(whole(lying), whole(silent));
}

TEST_F(LSEENDDiarizerTest, WholeRecordingsClearTheRecurrentState) {
    LSEENDDiarizer d(model());
    const auto audio = toneAudio({{1.0, 0}, {1.5, kLowTone}, {1.0, 0}});
    std::vector<std::int64_t> calls;
    auto t = d.processComplete(audio, std::nullopt, std::nullopt, true,
                               [&](std::int64_t done, std::int64_t, std::int64_t chunks) {
                                   calls.push_back(chunks);
                                   EXPECT_EQ(done, chunks * 8000);
                               });
    EXPECT_FALSE(calls.empty());
    // One call per model step, counting the steps of this run up from one.
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], static_cast<std::int64_t>(i) + 1);
    const auto steps = static_cast<double>(calls.size());
    EXPECT_EQ(stateValues(d)[0], steps);  // every element counts the steps of this run only
    t = d.processComplete(audio, std::nullopt, std::nullopt, true, {});
    EXPECT_EQ(stateValues(d)[0], steps);
    EXPECT_EQ(segments(*t).size(), 1u);
}

TEST_F(LSEENDDiarizerTest, AModelErrorPutsTheStreamBack) {
    ostrel::testing::ScriptedLSEENDOptions o;
    o.failAfterSteps = 3;
    LSEENDDiarizer d(model(o));
    d.process(toneAudio({{1.0, kLowTone}}), std::nullopt);  // two steps
    const auto state = stateValues(d);
    const auto frames = d.framesFedToModel();
    const auto predictions = d.timeline()->finalizedPredictions();
    EXPECT_ANY_THROW(d.process(toneAudio({{1.5, kLowTone}}), std::nullopt));
    EXPECT_EQ(stateValues(d), state);
    EXPECT_EQ(d.framesFedToModel(), frames);
    EXPECT_EQ(d.timeline()->finalizedPredictions(), predictions);
    // The audio is still queued: the same chunks are tried again.
    EXPECT_EQ(d.session()->readyChunks(), 3);
}

TEST_F(LSEENDDiarizerTest, EnrolmentNamesTheSlotOfTheVoice) {
    LSEENDDiarizer d(model());
    const auto alice = d.enrollSpeaker(toneAudio({{0.5, 0}, {1.5, kLowTone}}), std::nullopt, "alice", false);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->index(), 0);
    EXPECT_EQ(d.framesFedToModel(), 0);
    EXPECT_FALSE(d.timeline()->hasSegments());
    // Later streams label that voice by name.
    d.process(toneAudio({{1.0, 0}, {1.5, kLowTone}, {1.0, 0}}), std::nullopt);
    d.finalizeSession();
    const auto speakers = d.timeline()->speakers();
    ASSERT_TRUE(speakers.count(0));
    EXPECT_EQ(speakers.at(0)->name(), "alice");
    EXPECT_FALSE(speakers.at(0)->finalizedSegments().empty());
}

TEST_F(LSEENDDiarizerTest, EnrolmentThatNamesNobodyRestoresEverything) {
    LSEENDDiarizer d(model());
    d.process(toneAudio({{1.0, 0}, {1.2, kHighTone}}), std::nullopt);
    const auto state = stateValues(d);
    const auto frames = d.framesFedToModel();
    const auto predictions = d.timeline()->finalizedPredictions();
    const auto chunks = d.session()->readyChunks();
    // Silence: no segment.
    EXPECT_EQ(d.enrollSpeaker(std::vector<float>(16000, 0.0f), std::nullopt, "x", false), nullptr);
    EXPECT_EQ(stateValues(d), state);
    EXPECT_EQ(d.framesFedToModel(), frames);
    EXPECT_EQ(d.timeline()->finalizedPredictions(), predictions);
    EXPECT_EQ(d.session()->readyChunks(), chunks);
    EXPECT_TRUE(d.timeline()->speakers().count(1));

    // A named slot and overwriting off: nothing, restored; with overwriting on: renamed.
    LSEENDDiarizer e(model());
    ASSERT_NE(e.enrollSpeaker(toneAudio({{0.5, 0}, {1.5, kLowTone}}), std::nullopt, "alice", false), nullptr);
    const auto before = stateValues(e);
    EXPECT_EQ(e.enrollSpeaker(toneAudio({{0.5, 0}, {1.5, kLowTone}}), std::nullopt, "bob", false), nullptr);
    EXPECT_EQ(stateValues(e), before);
    EXPECT_EQ(e.timeline()->speakers().at(0)->name(), "alice");
    ASSERT_NE(e.enrollSpeaker(toneAudio({{0.5, 0}, {1.5, kLowTone}}), std::nullopt, "bob", true), nullptr);
    EXPECT_EQ(e.timeline()->speakers().at(0)->name(), "bob");
    // Without a name the upsert clears it.
    ASSERT_NE(e.enrollSpeaker(toneAudio({{0.5, 0}, {1.5, kLowTone}}), std::nullopt, std::nullopt, false), nullptr);
    EXPECT_FALSE(e.timeline()->speakers().at(0)->name());
}

// A named enrolment goes to a free slot whatever the scores: alice holds slot 0, and bob's audio,
// mostly alice's voice with a shorter stretch of the other, names slot 1 and leaves alice as she is.
// With every slot free, the voice that speaks longest in the enrolment audio is the one named:
// the low voice's slot 0 or the high voice's slot 1, whichever comes first.
TEST_F(LSEENDDiarizerTest, EnrolmentNamesTheVoiceThatSpeaksLongest) {
    struct Case {
        std::vector<std::pair<double, float>> audio;
        std::int64_t slot;
    } cases[] = {
        {{{0.5, 0}, {0.8, kHighTone}, {0.5, 0}, {2.0, kLowTone}}, 0},
        {{{0.5, 0}, {0.8, kLowTone}, {0.5, 0}, {2.0, kHighTone}}, 1},
    };
    for (const auto& c : cases) {
        LSEENDDiarizer d(model());
        const auto named = d.enrollSpeaker(toneAudio(c.audio), std::nullopt, "carol", false);
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->index(), c.slot);
    }
}

TEST_F(LSEENDDiarizerTest, ANamedEnrolmentPrefersAFreeSlotToANamedOne) {
    LSEENDDiarizer d(model());
    ASSERT_NE(d.enrollSpeaker(toneAudio({{0.5, 0}, {1.5, kLowTone}}), std::nullopt, "alice", false), nullptr);
    const auto bob = d.enrollSpeaker(toneAudio({{0.5, 0}, {2.0, kLowTone}, {0.5, 0}, {0.8, kHighTone}}), std::nullopt,
                                     "bob", false);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->index(), 1);
    const auto speakers = d.timeline()->speakers();
    ASSERT_TRUE(speakers.count(0));
    EXPECT_EQ(speakers.at(0)->name(), "alice");
    EXPECT_EQ(speakers.at(1)->name(), "bob");
}

TEST_F(LSEENDDiarizerTest, AFailedEnrolmentRestoresEverything) {
    ostrel::testing::ScriptedLSEENDOptions o;
    o.failAfterSteps = 4;
    LSEENDDiarizer d(model(o));
    d.process(toneAudio({{1.2, kLowTone}}), std::nullopt);
    const auto state = stateValues(d);
    const auto frames = d.framesFedToModel();
    const auto snapshot = d.timeline()->takeSnapshot();
    EXPECT_ANY_THROW(d.enrollSpeaker(toneAudio({{3.0, kHighTone}}), std::nullopt, "bob", false));
    EXPECT_EQ(stateValues(d), state);
    EXPECT_EQ(d.framesFedToModel(), frames);
    EXPECT_EQ(d.timeline()->finalizedPredictions(), snapshot.finalizedPredictions);
    EXPECT_EQ(d.timeline()->numFinalizedFrames(), snapshot.numFinalizedFrames);
    EXPECT_TRUE(d.timeline()->speakers().empty() == snapshot.speakers.empty());
}

TEST_F(LSEENDDiarizerTest, WholeRecordingsKeepEnrolledSpeakersOnlyOnAnEmptyTimeline) {
    LSEENDDiarizer d(model());
    ASSERT_NE(d.enrollSpeaker(toneAudio({{0.5, 0}, {1.5, kLowTone}}), std::nullopt, "alice", false), nullptr);
    const auto audio = toneAudio({{1.0, 0}, {1.5, kLowTone}, {1.0, 0}});
    auto t = d.processComplete(audio, std::nullopt, std::nullopt, true, {});
    ASSERT_TRUE(t->speakers().count(0));
    EXPECT_EQ(t->speakers().at(0)->name(), "alice");
    // Now the timeline has segments: an absent flag removes every speaker.
    t = d.processComplete(audio, std::nullopt, std::nullopt, true, {});
    EXPECT_FALSE(t->speakers().at(0)->name());
}

TEST_F(LSEENDDiarizerTest, OutputFramesLineUpWithTheAudioAlsoAfterAnEnrolment) {
    // The model's output lags by convDelay frames; once they are dropped, frame k is the audio
    // at k x 0.1 s: the low tone of 1.0-2.5 s is frames 10 to 24.
    const auto audio = toneAudio({{1.0, 0}, {1.5, kLowTone}, {1.0, 0}});
    LSEENDDiarizer fresh(model());
    fresh.process(audio, std::nullopt);
    fresh.finalizeSession();
    ASSERT_EQ(segments(*fresh.timeline()), (std::vector<Segment>{{0, 10, 25}}));

    // After an enrolment the next recording again starts at frame 0: the frames the model still
    // owed from the enrolment audio are dropped, not written as the recording's first frames.
    LSEENDDiarizer enrolled(model());
    const auto bob = enrolled.enrollSpeaker(toneAudio({{0.5, 0}, {1.5, kHighTone}}), std::nullopt, "bob", false);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->index(), 1);
    enrolled.process(audio, std::nullopt);
    enrolled.finalizeSession();
    const auto after = segments(*enrolled.timeline());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].slot, 0);
    EXPECT_EQ(after[0].start, 10);
    // The running mean of the features still holds the enrolment audio (the provider is kept),
    // which may hold the end one frame longer.
    EXPECT_GE(after[0].end, 25);
    EXPECT_LE(after[0].end, 26);
    EXPECT_EQ(enrolled.numFramesProcessed(), fresh.numFramesProcessed());
}
