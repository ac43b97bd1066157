#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <tuple>

#include "Diarizer/support/ScriptedSortformer.hpp"
#include "Diarizer/support/Voices.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/Sortformer/SortformerDiarizer.hpp"
#include "speech/Diarizer/Sortformer/SortformerError.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "support/NonFiniteSamples.hpp"

using namespace ostrel;
using ostrel::testing::kHighTone;
using ostrel::testing::kLowTone;
using ostrel::testing::kMidTone;
using ostrel::testing::toneAudio;

namespace {

const std::string kCategory = "SortformerDiarizerPipeline";

std::size_t countLogged(const std::string& message) {
    std::size_t n = 0;
    for (const auto& m : ostrel::testing::loggedMessages(kCategory)) n += m == message;
    return n;
}

class SortformerDiarizerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SystemLog::shared().clear(); }

    std::unique_ptr<SortformerDiarizer> make(ostrel::testing::ScriptedSortformerOptions options = {},
                                             DiarizerTimelineConfig timeline = DiarizerTimelineConfig::sortformerDefault()) {
        auto d = std::make_unique<SortformerDiarizer>(SortformerConfig::defaultConfig(), timeline);
        d->initialize(ostrel::testing::writeScriptedSortformer(tmp / ("S" + std::to_string(models++) + ".mlmodelc"), options));
        return d;
    }

    platform::ml::testing::TempFolder tmp;
    int models = 0;
};

std::vector<DiarizerSegment> segmentsOf(const DiarizerTimeline& t, std::int64_t slot) {
    const auto speakers = t.speakers();
    auto it = speakers.find(slot);
    if (it == speakers.end()) return {};
    return it->second->finalizedSegments();
}

}  // namespace

TEST_F(SortformerDiarizerTest, FirstUpdateArrivesOnceTheFirstChunkIsComplete) {
    auto d = make();
    const auto audio = toneAudio({{0.5, 0}, {1.5, kLowTone}});
    d->addAudio(std::span(audio).first(16000));
    EXPECT_FALSE(d->process());
    d->addAudio(std::span(audio).subspan(16000, 679));
    EXPECT_FALSE(d->process());
    d->addAudio(std::span(audio).subspan(16679, 1));
    const auto update = d->process();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->chunkResult.finalizedFrameCount, 6);
    EXPECT_EQ(update->chunkResult.tentativeFrameCount, 7);
    EXPECT_EQ(update->chunkResult.startFrame, 0);
    EXPECT_EQ(d->numFramesProcessed(), 6);
    EXPECT_EQ(d->timeline()->numTentativeFrames(), 7);
    EXPECT_EQ(d->targetSampleRate(), 16000);
    EXPECT_NEAR(*d->modelFrameHz(), 12.5, 1e-5);
}

TEST_F(SortformerDiarizerTest, PiecewiseFeedingEqualsFeedingAtOnce) {
    const auto audio = toneAudio({{1.0, 0}, {2.0, kLowTone}, {1.0, 0}, {2.0, kHighTone}});
    auto pieces = make();
    std::int64_t updates = 0;
    for (std::size_t at = 0; at < audio.size(); at += 1000) {
        const auto n = std::min<std::size_t>(1000, audio.size() - at);
        updates += pieces->process(std::span(audio).subspan(at, n), std::nullopt).has_value();
    }
    auto whole = make();
    const auto once = whole->process(audio, 16000.0);
    ASSERT_TRUE(once);
    EXPECT_GT(updates, 5);
    EXPECT_EQ(once->chunkResult.finalizedFrameCount, pieces->numFramesProcessed());
    EXPECT_EQ(whole->timeline()->finalizedPredictions(), pieces->timeline()->finalizedPredictions());
    EXPECT_EQ(whole->timeline()->tentativePredictions(), pieces->timeline()->tentativePredictions());
    EXPECT_EQ(whole->state().fifo, pieces->state().fifo);
    // The script shows through: speaker 0 during the low tone, speaker 1 during the high tone.
    const auto low = segmentsOf(*whole->timeline(), 0);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_NEAR(low[0].startTime(), 1.0, 0.1);
    EXPECT_NEAR(low[0].endTime(), 3.0, 0.1);
}

// Every 97th sample lies. Through the streaming calls at 16 and 48 kHz and a whole recording, the
// model hears the silent twin: the same predictions and the same speaker cache, all finite.
TEST_F(SortformerDiarizerTest, NonFiniteSamplesAreHeardAsSilence) {
    const auto [lying, silent] = ostrel::testing::withNonFiniteSamples(toneAudio({{1.0, 0}, {2.0, kLowTone}, {1.0, kHighTone}}));
    const auto [lying48, silent48] = ostrel::testing::withNonFiniteSamples(toneAudio({{1.0, 0}, {2.0, kLowTone}}, 48000));
    auto finite = [](const std::vector<float>& v) { return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); }); };
    auto streamed = [&](const std::vector<float>& audio, double rate) {
        auto d = make();
        d->addAudio(std::span(audio).first(audio.size() / 2), rate);
        d->process(std::span(audio).subspan(audio.size() / 2), rate);
        return std::make_tuple(d->timeline()->finalizedPredictions(), d->timeline()->tentativePredictions(), d->state().fifo);
    };
    for (const auto& [lied, twin, rate] : {std::tuple{&lying, &silent, 16000.0}, std::tuple{&lying48, &silent48, 48000.0}}) {
        SCOPED_TRACE(rate);
        const auto heard = streamed(*lied, rate), twinHeard = streamed(*twin, rate);
        EXPECT_FALSE(std::get<0>(twinHeard).empty());
        EXPECT_TRUE(finite(std::get<0>(heard)) && finite(std::get<1>(heard)) && finite(std::get<2>(heard)));
        EXPECT_EQ(heard, twinHeard);
    }
    auto whole = [&](const std::vector<float>& audio) {
        return make()->processComplete(audio, std::nullopt, std::nullopt, true, {})->finalizedPredictions();
    };
    EXPECT_EQ(whole(lying), whole(silent));
}

TEST_F(SortformerDiarizerTest, FinalizeFlushesTheTailAndLaterAudioIsDropped) {
    auto d = make();
    // 47,300 samples: 295 mel frames and four chunks while streaming; the flush completes 297
    // frames, enough for a fifth chunk, whose right context then becomes final too.
    const auto audio = toneAudio({{0.5, 0}, {2.45625, kLowTone}});
    ASSERT_EQ(audio.size(), 47300u);
    d->process(audio, std::nullopt);
    EXPECT_EQ(d->numFramesProcessed(), 24);
    const auto update = d->finalizeSession();
    ASSERT_TRUE(update);
    EXPECT_EQ(d->numFramesProcessed(), 24 + 6 + 7);
    EXPECT_EQ(d->numFramesProcessed(), d->timeline()->numFinalizedFrames());
    EXPECT_EQ(d->timeline()->numTentativeFrames(), 0);
    const auto low = segmentsOf(*d->timeline(), 0);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_NEAR(low[0].endTime(), 37 * 0.08, 0.01);

    const std::string warning = "Audio added after finalizeSession is ignored; call reset() to start a new session";
    d->addAudio(audio);
    d->addAudio(audio);
    EXPECT_FALSE(d->process(audio, std::nullopt));
    EXPECT_EQ(countLogged(warning), 1u);
    EXPECT_FALSE(d->finalizeSession());
    EXPECT_EQ(d->numFramesProcessed(), d->timeline()->numFinalizedFrames());

    // reset() starts a new session with the same model.
    d->reset();
    EXPECT_TRUE(d->isAvailable());
    EXPECT_EQ(d->numFramesProcessed(), 0);
    EXPECT_TRUE(d->timeline()->speakers().empty());
    EXPECT_TRUE(d->process(audio, std::nullopt));
    d->cleanup();
    EXPECT_FALSE(d->isAvailable());
}

TEST_F(SortformerDiarizerTest, FinalizeWithoutAnotherChunkMakesTheTentativeFramesFinal) {
    auto d = make();
    // 16,680 + 400 samples: one chunk; the flush adds too few frames for a second.
    const auto audio = toneAudio({{1.068, kLowTone}});
    ASSERT_TRUE(d->process(audio, std::nullopt));
    ASSERT_EQ(d->numFramesProcessed(), 6);
    const auto update = d->finalizeSession();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->chunkResult.finalizedFrameCount, 7);
    EXPECT_EQ(d->numFramesProcessed(), 13);
}

TEST_F(SortformerDiarizerTest, AudioOfAnotherRateIsConverted) {
    auto at16 = make();
    auto at48 = make();
    at16->process(toneAudio({{3.0, kLowTone}}, 16000), 16000.0);
    at48->process(toneAudio({{3.0, kLowTone}}, 48000), 48000.0);
    EXPECT_EQ(at16->numFramesProcessed(), 30);
    EXPECT_EQ(at48->numFramesProcessed(), 30);
}

TEST_F(SortformerDiarizerTest, ProcessingNeedsAModel) {
    SortformerDiarizer d(SortformerConfig::defaultConfig(), DiarizerTimelineConfig::sortformerDefault());
    EXPECT_EQ(d.numFramesProcessed(), 0);
    EXPECT_FALSE(d.lastEnrollmentRefusal());
    EXPECT_FALSE(d.timeline()->hasSegments());
    EXPECT_EQ(d.state().fifoLength, 0);
    const auto audio = toneAudio({{2.0, kLowTone}});
    EXPECT_NO_THROW(d.addAudio(audio));
    EXPECT_FALSE(d.isAvailable());
    for (auto call : {+[](SortformerDiarizer& x) { x.process(); }, +[](SortformerDiarizer& x) { x.finalizeSession(); }}) {
        try {
            call(d);
            FAIL();
        } catch (const SortformerError& e) {
            EXPECT_EQ(e.errorCase(), SortformerErrorCase::notInitialized);
        }
    }
    EXPECT_THROW(d.processComplete(audio, std::nullopt, std::nullopt, true, {}), SortformerError);
    // Even audio too short for a single mel frame is refused by a diarizer without a model.
    SortformerDiarizer fresh(SortformerConfig::defaultConfig(), DiarizerTimelineConfig::sortformerDefault());
    try {
        fresh.process(std::vector<float>(100, 0.1f), std::nullopt);
        FAIL() << "a diarizer without a model processed a few samples";
    } catch (const SortformerError& e) {
        EXPECT_EQ(e.errorCase(), SortformerErrorCase::notInitialized);
    }
}

TEST_F(SortformerDiarizerTest, AModelWhoseRecordedGeometryDiffersIsInstalledWithTheMismatchLogged) {
    ostrel::testing::ScriptedSortformerOptions o;
    o.metadata = std::vector<std::string>{"6", "1", "7", "188", "188"};
    platform::SystemLog::shared().clear();
    SortformerDiarizer d(SortformerConfig::defaultConfig(), DiarizerTimelineConfig::sortformerDefault());
    d.initialize(ostrel::testing::writeScriptedSortformer(tmp / "Other.mlmodelc", o));
    EXPECT_TRUE(d.isAvailable());
    int lines = 0;
    for (const auto& e : platform::SystemLog::shared().entries({}, platform::SystemLog::Level::error))
        lines += e.message ==
                 "Sortformer config mismatch \u2014 diarizer config does not match the loaded model. This produces incorrect "
                 "and much slower diarization. diarizer(chunkLen=6, leftCtx=1, rightCtx=7, fifoLen=40, spkcacheLen=188) vs "
                 "model(chunkLen=6, leftCtx=1, rightCtx=7, fifoLen=188, spkcacheLen=188). Construct SortformerDiarizer with "
                 "the SortformerConfig matching the model variant.";
    EXPECT_EQ(lines, 1);
    // It runs on the configuration's arrays: the voices are found as with a matching model.
    const auto timeline = d.processComplete(toneAudio({{1, 0}, {2, kLowTone}, {1, 0}, {2, kHighTone}, {1, 0}}), std::nullopt,
                                            std::nullopt, true, {});
    EXPECT_GT(d.numFramesProcessed(), 0);
    EXPECT_GE(timeline->speakers().size(), 2u);
    // A recorded "-0" is the number 0.
    o.metadata = std::vector<std::string>{"6", "1", "7", "40", "-0"};
    platform::SystemLog::shared().clear();
    SortformerDiarizer zero(SortformerConfig::defaultConfig(), DiarizerTimelineConfig::sortformerDefault());
    zero.initialize(ostrel::testing::writeScriptedSortformer(tmp / "Zero.mlmodelc", o));
    bool named = false;
    for (const auto& e : platform::SystemLog::shared().entries({}, platform::SystemLog::Level::error))
        named = named || e.message.find("model(chunkLen=6, leftCtx=1, rightCtx=7, fifoLen=40, spkcacheLen=0)") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(SortformerDiarizerTest, AModelWhoseDeclaredInputsDifferIsRefused) {
    ostrel::testing::ScriptedSortformerOptions o;
    SortformerDiarizer d(SortformerConfig::defaultConfig(), DiarizerTimelineConfig::sortformerDefault());
    // Its inputs cannot take the configuration's arrays, with or without geometry metadata.
    o.fifoLen = 188;
    try {
        d.initialize(ostrel::testing::writeScriptedSortformer(tmp / "Wide.mlmodelc", o));
        FAIL();
    } catch (const SortformerError& e) {
        EXPECT_NE(std::string(e.what()).find("the model's input \"fifo\" has shape [1, 188, 512] but the diarizer config "
                                             "needs [1, 40, 512]"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(d.isAvailable());
    // Every dimension counts, the batch too.
    o.fifoLen = 40;
    o.spkcacheBatch = 2;
    try {
        d.initialize(ostrel::testing::writeScriptedSortformer(tmp / "Batched.mlmodelc", o));
        FAIL();
    } catch (const SortformerError& e) {
        EXPECT_NE(std::string(e.what()).find("the model's input \"spkcache\" has shape [2, 188, 512] but the diarizer config "
                                             "needs [1, 188, 512]"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(d.isAvailable());
    // A declared size of zero is a size too; only an open dimension takes any.
    o.spkcacheBatch = 0;
    try {
        d.initialize(ostrel::testing::writeScriptedSortformer(tmp / "Empty.mlmodelc", o));
        FAIL() << "a model whose cache input holds no batch was installed";
    } catch (const SortformerError& e) {
        EXPECT_EQ(e.errorCase(), SortformerErrorCase::configurationError);
        EXPECT_NE(std::string(e.what()).find("the model's input \"spkcache\" has shape [0, 188, 512]"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(d.isAvailable());
    o.spkcacheBatch = -1;
    d.initialize(ostrel::testing::writeScriptedSortformer(tmp / "Open.mlmodelc", o));
    EXPECT_TRUE(d.isAvailable());
    o.spkcacheBatch = 1;
    d.initialize(ostrel::testing::writeScriptedSortformer(tmp / "Bare.mlmodelc", o));
    EXPECT_TRUE(d.isAvailable());
}

TEST_F(SortformerDiarizerTest, AModelErrorMidCallLosesNoAudio) {
    ostrel::testing::ScriptedSortformerOptions o;
    o.failWhenFifoAbove = 20;  // the fifth chunk fails
    auto d = make(o);
    const auto audio = toneAudio({{0.5, 0}, {6.0, kLowTone}});
    std::size_t at = 0;
    auto feedUntilError = [&] {
        for (; at < audio.size(); at += 800) {
            d->addAudio(std::span(audio).subspan(at, std::min<std::size_t>(800, audio.size() - at)));
            d->process();  // throws at the fifth chunk
        }
    };
    EXPECT_ANY_THROW(feedUntilError());
    EXPECT_EQ(d->numFramesProcessed(), 24);
    EXPECT_EQ(d->timeline()->numFinalizedFrames(), 24);
    const auto state = d->state();
    EXPECT_EQ(state.fifoLength, 24);
    // Nothing of the failed call stuck: the chunk is still pending and fails again, unchanged.
    EXPECT_ANY_THROW(d->process());
    EXPECT_EQ(d->state().fifo, state.fifo);
    EXPECT_EQ(d->numFramesProcessed(), 24);
    EXPECT_ANY_THROW(d->finalizeSession());
    EXPECT_EQ(d->state().fifo, state.fifo);
    EXPECT_EQ(d->timeline()->numFinalizedFrames(), 24);
}

TEST_F(SortformerDiarizerTest, ATimelineErrorRollsTheStreamBack) {
    auto d = make({}, DiarizerTimelineConfig::defaultConfig(3, 0.08f));
    const auto audio = toneAudio({{3.0, kLowTone}});
    EXPECT_THROW(d->process(audio, std::nullopt), DiarizerTimelineError);
    EXPECT_EQ(d->state().fifoLength, 0);
    EXPECT_EQ(d->numFramesProcessed(), 0);
    // The chunks are still there to run.
    EXPECT_THROW(d->process(), DiarizerTimelineError);
}

TEST_F(SortformerDiarizerTest, EnrolmentWeighsSpeechByItsLength) {
    // A low voice first, then a shorter high one: the low voice spoke longest and is the one
    // enrolled, whatever frame numbers the high one's segment carries. In the first take the high
    // voice fills the last chunk's right context (output frames 30-36), still tentative when the
    // audio runs out; in the second it is finalized well before the end.
    const std::vector<std::vector<std::pair<double, float>>> takes = {
        {{2.4, kLowTone}, {0.56, kHighTone}},
        {{3.0, kLowTone}, {2.0, kHighTone}, {2.0, 0}},
    };
    for (std::size_t i = 0; i < takes.size(); ++i) {
        auto d = make();
        const auto alice = d->enrollSpeaker(toneAudio(takes[i]), std::nullopt, "alice", false);
        ASSERT_NE(alice, nullptr) << "take " << i;
        EXPECT_EQ(alice->index(), 0) << "take " << i;
    }
}

TEST_F(SortformerDiarizerTest, EnrolmentNamesTheMostActiveSlot) {
    // Without models, empty audio is still only a warning.
    SortformerDiarizer bare(SortformerConfig::defaultConfig(), DiarizerTimelineConfig::sortformerDefault());
    EXPECT_EQ(bare.enrollSpeaker({}, std::nullopt, std::nullopt, false), nullptr);
    EXPECT_EQ(countLogged("Failed to enroll speaker (no name) because no speech detected"), 1u);

    auto d = make();
    const auto half = toneAudio({{0.5, kLowTone}});
    EXPECT_EQ(d->enrollSpeaker(half, std::nullopt, "alice", false), nullptr);
    EXPECT_EQ(countLogged("Failed to enroll speaker named 'alice': not enough audio was provided. Please provide at least "
                          "1.04 seconds of speech."),
              1u);
    EXPECT_EQ(d->state().fifoLength, 0);

    const auto alice = d->enrollSpeaker(toneAudio({{3.0, kLowTone}}), std::nullopt, "alice", false);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->name(), "alice");
    EXPECT_EQ(alice->index(), 0);
    EXPECT_FALSE(d->timeline()->hasSegments());
    EXPECT_EQ(d->timeline()->speakers().size(), 1u);
    EXPECT_EQ(d->numFramesProcessed(), 0);
    const auto afterAlice = d->state();
    EXPECT_GT(afterAlice.spkcacheLength + afterAlice.fifoLength, 0);

    // The same voice under another name: refused, and nothing changed.
    EXPECT_EQ(d->enrollSpeaker(toneAudio({{2.0, kLowTone}}), std::nullopt, "bob", false), nullptr);
    EXPECT_EQ(d->timeline()->speakers().at(0)->name(), "alice");
    EXPECT_EQ(d->state().fifo, afterAlice.fifo);
    EXPECT_EQ(d->state().fifoLength, afterAlice.fifoLength);
    EXPECT_EQ(d->state().spkcacheLength, afterAlice.spkcacheLength);

    // Later streams label that voice by name (also after a finished session).
    d->finalizeSession();
    ASSERT_NE(d->enrollSpeaker(toneAudio({{3.0, kLowTone}}), std::nullopt, "alice", true), nullptr);
    d->process(toneAudio({{1.0, 0}, {2.0, kLowTone}, {1.0, 0}}), std::nullopt);
    ASSERT_TRUE(d->finalizeSession());
    const auto speakers = d->timeline()->speakers();
    ASSERT_TRUE(speakers.count(0));
    EXPECT_EQ(speakers.at(0)->name(), "alice");
    EXPECT_EQ(speakers.at(0)->finalizedSegments().size(), 1u);
}

TEST_F(SortformerDiarizerTest, EnrolmentOverwritesOnlyWhenAllowed) {
    auto d = make();
    ASSERT_NE(d->enrollSpeaker(toneAudio({{2.0, kLowTone}}), std::nullopt, "alice", false), nullptr);
    const auto bob = d->enrollSpeaker(toneAudio({{2.0, kLowTone}}), std::nullopt, "bob", true);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(d->timeline()->speakers().at(0)->name(), "bob");
    EXPECT_EQ(countLogged("Newly-enrolled speaker named 'bob' will overwrite the old one named alice at index 0"), 1u);
    EXPECT_EQ(countLogged("Enrolled speaker named 'bob' with 32000 samples (2.0s), spkcache=0, fifo=36"), 1u);
    // A session with segments is cleared for the enrolment, which says so.
    d->process(toneAudio({{1.0, 0}, {2.0, kLowTone}}), std::nullopt);
    ASSERT_TRUE(d->timeline()->hasSegments());
    const auto carol = d->enrollSpeaker(toneAudio({{2.0, kHighTone}}), std::nullopt, "carol", false);
    ASSERT_NE(carol, nullptr);
    EXPECT_EQ(carol->index(), 1);
    EXPECT_EQ(d->timeline()->speakers().size(), 2u);
    EXPECT_FALSE(d->timeline()->hasSegments());
    EXPECT_EQ(countLogged("Trying to enroll a speaker while timeline has segments; timeline will be reset"), 1u);
}

TEST_F(SortformerDiarizerTest, AFailedEnrolmentRestoresEverything) {
    ostrel::testing::ScriptedSortformerOptions o;
    o.failWhenFifoAbove = 20;
    auto d = make(o);
    ASSERT_NE(d->enrollSpeaker(toneAudio({{1.5, kLowTone}}), std::nullopt, "alice", false), nullptr);
    // Half a session streamed, then an enrolment whose recording is long enough to hit the error.
    d->process(toneAudio({{1.2, kLowTone}}), std::nullopt);
    const auto state = d->state();
    const auto frames = d->numFramesProcessed();
    const auto predictions = d->timeline()->finalizedPredictions();
    const auto tentative = d->timeline()->tentativePredictions();
    EXPECT_ANY_THROW(d->enrollSpeaker(toneAudio({{6.0, kHighTone}}), std::nullopt, "bob", false));
    EXPECT_EQ(d->state().fifo, state.fifo);
    EXPECT_EQ(d->state().fifoPreds, state.fifoPreds);
    EXPECT_EQ(d->numFramesProcessed(), frames);
    EXPECT_EQ(d->timeline()->finalizedPredictions(), predictions);
    EXPECT_EQ(d->timeline()->tentativePredictions(), tentative);
    EXPECT_EQ(d->timeline()->speakers().size(), 1u);
    EXPECT_EQ(d->timeline()->speakers().at(0)->name(), "alice");
    // The stream goes on where it was: its audio was not discarded.
    d->process(toneAudio({{0.6, kLowTone}}), std::nullopt);
    EXPECT_GT(d->numFramesProcessed(), frames);
}

TEST_F(SortformerDiarizerTest, WholeRecordings) {
    auto d = make();
    // Under one chunk: an empty timeline.
    auto t = d->processComplete(toneAudio({{1.0, kLowTone}}), std::nullopt, std::nullopt, true, {});
    EXPECT_FALSE(t->hasSegments());
    EXPECT_EQ(d->numFramesProcessed(), 0);

    const auto audio = toneAudio({{1.0, 0}, {2.0, kLowTone}, {1.0, 0}, {2.0, kHighTone}, {1.0, 0}});
    std::vector<std::int64_t> progress;
    t = d->processComplete(audio, std::nullopt, std::nullopt, false,
                           [&](std::int64_t done, std::int64_t total, std::int64_t chunks) {
                               EXPECT_EQ(total, static_cast<std::int64_t>(audio.size()));
                               EXPECT_EQ(chunks, static_cast<std::int64_t>(progress.size()) + 1);
                               progress.push_back(done);
                           });
    ASSERT_GT(progress.size(), 2u);
    EXPECT_EQ(progress[0], 7680);
    EXPECT_EQ(progress[1], 2 * 7680);
    EXPECT_LE(progress.back(), static_cast<std::int64_t>(audio.size()));
    EXPECT_EQ(t->numTentativeFrames(), 7);
    EXPECT_EQ(segmentsOf(*t, 0).size(), 1u);
    EXPECT_EQ(segmentsOf(*t, 1).size(), 1u);
    t = d->processComplete(audio, std::nullopt, std::nullopt, true, {});
    EXPECT_EQ(t->numTentativeFrames(), 0);
    EXPECT_EQ(d->numFramesProcessed(), t->numFinalizedFrames());
}

TEST_F(SortformerDiarizerTest, AStreamAfterAWholeRecordingFramesItsFirstChunkWithoutLeftContext) {
    auto d = make();
    d->processComplete(toneAudio({{3.0, kHighTone}}), std::nullopt, std::nullopt, false, {});
    const auto audio = toneAudio({{0.5, 0}, {1.5, kLowTone}});
    const auto after = d->process(audio, std::nullopt);
    const auto fresh = make()->process(audio, std::nullopt);
    ASSERT_TRUE(after);
    ASSERT_TRUE(fresh);
    // The stream's own first six frames, not shifted by a left context the chunk does not carry.
    // The memory of the run holds the high voice in slot 0, so the low one goes to slot 1 where
    // a fresh stream puts every voice in slot 0; the activity of each frame is the same.
    const auto& a = after->chunkResult.finalizedPredictions;
    const auto& f = fresh->chunkResult.finalizedPredictions;
    ASSERT_EQ(a.size(), f.size());
    for (std::size_t t = 0; t < a.size() / 4; ++t) {
        EXPECT_NEAR(a[t * 4] + a[t * 4 + 1], f[t * 4], 1e-6) << t;
        EXPECT_EQ(f[t * 4 + 1], 0.0f) << t;
    }
}

TEST_F(SortformerDiarizerTest, WholeRecordingsKeepEnrolledSpeakersUnlessTheStreamMovedOn) {
    auto d = make();
    ASSERT_NE(d->enrollSpeaker(toneAudio({{2.0, kLowTone}}), std::nullopt, "alice", false), nullptr);
    const auto audio = toneAudio({{1.0, 0}, {2.0, kLowTone}, {1.0, 0}});
    auto t = d->processComplete(audio, std::nullopt, std::nullopt, true, {});
    ASSERT_TRUE(t->speakers().count(0));
    EXPECT_EQ(t->speakers().at(0)->name(), "alice");
    // After streamed audio an absent flag starts fresh and drops the named speakers.
    d->addAudio(audio);
    t = d->processComplete(audio, std::nullopt, std::nullopt, true, {});
    ASSERT_TRUE(t->speakers().count(0));
    EXPECT_FALSE(t->speakers().at(0)->name());
    // With true they are kept.
    ASSERT_NE(d->enrollSpeaker(toneAudio({{2.0, kLowTone}}), std::nullopt, "alice", true), nullptr);
    d->addAudio(audio);
    t = d->processComplete(audio, std::nullopt, true, true, {});
    EXPECT_EQ(t->speakers().at(0)->name(), "alice");
    t = d->processComplete(audio, std::nullopt, false, true, {});
    EXPECT_FALSE(t->speakers().at(0)->name());
}

// The stand-in's frames hear their neighbours, so every chunk's left context, core and right
// context must be the recording's own frames: the stream (its chunks cut from the feature buffer
// as audio arrives) and a whole-recording run (its chunks cut from the recording's features)
// agree on every frame, the first chunk's first frame hearing no frame before the stream.
TEST_F(SortformerDiarizerTest, StreamedChunksHearTheSameNeighboursAsAWholeRecording) {
    const auto audio = toneAudio({{0.9, kLowTone}, {1.3, kHighTone}, {0.7, kMidTone}, {1.6, kLowTone}});
    auto streamed = make();
    for (std::size_t at = 0; at < audio.size(); at += 3000)
        streamed->process(std::span(audio).subspan(at, std::min<std::size_t>(3000, audio.size() - at)), std::nullopt);
    const auto whole = make()->processComplete(audio, std::nullopt, std::nullopt, false, {})->finalizedPredictions();
    const auto stream = streamed->timeline()->finalizedPredictions();
    ASSERT_GE(stream.size(), 4u * 6 * 7);
    ASSERT_GE(whole.size(), stream.size());
    for (std::size_t i = 0; i < stream.size(); ++i) ASSERT_NEAR(stream[i], whole[i], 1e-6f) << "frame " << i / 4;
    // The first frame opens on the low tone and hears the floor before it: half as loud a
    // neighbour as the tone would make it far more certain.
    EXPECT_GT(stream[0], 0.5f);
}

TEST_F(SortformerDiarizerTest, PreloadedModelsAreCheckedAndInstalled) {
    const auto config = SortformerConfig::defaultConfig();
    SortformerDiarizer d(config, DiarizerTimelineConfig::sortformerDefault());
    ostrel::testing::ScriptedSortformerOptions wide;
    wide.fifoLen = 41;
    const auto wrong = SortformerModels::load(config, ostrel::testing::writeScriptedSortformer(tmp / "Wide.mlmodelc", wide));
    try {
        d.initialize(wrong);
        FAIL() << "a model of another FIFO size was installed";
    } catch (const SortformerError& e) {
        EXPECT_EQ(e.errorCase(), SortformerErrorCase::configurationError);
    }
    EXPECT_FALSE(d.isAvailable());
    d.initialize(SortformerModels::load(config, ostrel::testing::writeScriptedSortformer(tmp / "Right.mlmodelc")));
    EXPECT_TRUE(d.isAvailable());
    EXPECT_EQ(countLogged("Sortformer initialized with pre-loaded models"), 1u);
    const auto audio = toneAudio({{0.5, 0}, {1.5, kLowTone}});
    const auto update = d.process(audio, std::nullopt);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->chunkResult.finalizedPredictions, make()->process(audio, std::nullopt)->chunkResult.finalizedPredictions);
}

TEST_F(SortformerDiarizerTest, AWholeRecordingFromAFileIsConvertedFirst) {
    const auto audio48 = toneAudio({{1.0, 0}, {2.0, kLowTone}, {1.0, 0}}, 48000);
    const auto wav = AudioWAV::data(audio48, 48000, false);
    const auto file = tmp / "tone48.wav";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const auto fromFile = make()->processComplete(file, std::nullopt, true, {})->finalizedPredictions();
    const auto samples = AudioConverter(16000.0).resampleAudioFile(file);
    EXPECT_EQ(fromFile, make()->processComplete(samples, std::nullopt, std::nullopt, true, {})->finalizedPredictions());
    // 4 s: 401 mel frames, seven chunks of six frames and the last one's seven tentative ones.
    ASSERT_EQ(samples.size(), 64000u);
    EXPECT_EQ(fromFile.size(), 4u * (7 * 6 + 7));
}

// In debug mode a whole recording reports its chunks, values and frames on standard output.
TEST_F(SortformerDiarizerTest, DebugModeReportsTheWholeRecordingRun) {
    using ModelNames::Sortformer::ModelPrecision;
    using ModelNames::Sortformer::Variant;
    const auto audio = toneAudio({{0.5, 0}, {2.5, kLowTone}});  // 301 mel frames: five chunks
    for (const bool debug : {true, false}) {
        SortformerDiarizer d(SortformerConfig::make(Variant::fastV2_1, ModelPrecision::fp16, 6, 1, 7, 40, 188, 31, 0.2f, 3,
                                                    0.25f, 0.05f, 0.75f, 1.5f, 0.5f, debug),
                             DiarizerTimelineConfig::sortformerDefault());
        d.initialize(ostrel::testing::writeScriptedSortformer(tmp / ("D" + std::to_string(debug) + ".mlmodelc")));
        ::testing::internal::CaptureStdout();
        d.processComplete(audio, std::nullopt, std::nullopt, true, {});
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, debug ? "[DEBUG] Phase 2 complete: diarizerChunks=5, totalProbs=148, totalFrames=37\n" : "");
        EXPECT_EQ(d.numFramesProcessed(), 37);
    }
}

// Why an enrolment named nobody, as the caller reads it afterwards.
TEST_F(SortformerDiarizerTest, ARefusedEnrolmentSaysWhy) {
    using Reason = EnrollmentRefusal::Reason;
    auto d = make();
    EXPECT_EQ(d->enrollSpeaker({}, std::nullopt, "alice", false), nullptr);
    EXPECT_EQ(d->lastEnrollmentRefusal(), EnrollmentRefusal{});
    EXPECT_EQ(d->enrollSpeaker(toneAudio({{0.5, kLowTone}}), std::nullopt, "alice", false), nullptr);
    EXPECT_EQ(d->lastEnrollmentRefusal(), (EnrollmentRefusal{Reason::notEnoughAudio, -1, ""}));
    // Three seconds of silence run whole chunks and still hold no voice.
    EXPECT_EQ(d->enrollSpeaker(toneAudio({{3.0, 0}}), std::nullopt, "alice", false), nullptr);
    EXPECT_EQ(d->lastEnrollmentRefusal(), EnrollmentRefusal{});
    EXPECT_EQ(countLogged("Failed to enroll speaker named 'alice' because no speech detected"), 2u);
    EXPECT_EQ(d->state().fifoLength, 0);

    ASSERT_NE(d->enrollSpeaker(toneAudio({{2.0, kLowTone}}), std::nullopt, "alice", false), nullptr);
    EXPECT_FALSE(d->lastEnrollmentRefusal());
    EXPECT_EQ(d->enrollSpeaker(toneAudio({{2.0, kLowTone}}), std::nullopt, "bob", false), nullptr);
    EXPECT_EQ(d->lastEnrollmentRefusal(), (EnrollmentRefusal{Reason::matchedNamedSpeaker, 0, "alice"}));
    EXPECT_EQ(countLogged("Failed to enroll speaker named 'bob': diarizer matched existing speaker 'alice' at index 0 and "
                          "overwritingAssignedSpeakerName=false"),
              1u);

    // A refused recording that also held a voice new to the stream leaves no slot for it behind.
    const auto before = d->timeline()->speakers().size();
    EXPECT_EQ(d->enrollSpeaker(toneAudio({{3.0, kLowTone}, {1.0, kHighTone}}), std::nullopt, "bob", false), nullptr);
    EXPECT_EQ(d->lastEnrollmentRefusal(), (EnrollmentRefusal{Reason::matchedNamedSpeaker, 0, "alice"}));
    EXPECT_EQ(d->timeline()->speakers().size(), before);
    EXPECT_FALSE(d->timeline()->speakers().count(1));
    ASSERT_NE(d->enrollSpeaker(toneAudio({{2.0, kHighTone}}), std::nullopt, std::nullopt, false), nullptr);
    EXPECT_FALSE(d->lastEnrollmentRefusal());

    // An enrolment that fails names no reason either.
    ostrel::testing::ScriptedSortformerOptions o;
    o.failWhenFifoAbove = 20;
    auto failing = make(o);
    EXPECT_EQ(failing->enrollSpeaker({}, std::nullopt, "alice", false), nullptr);
    ASSERT_TRUE(failing->lastEnrollmentRefusal());
    EXPECT_ANY_THROW(failing->enrollSpeaker(toneAudio({{6.0, kHighTone}}), std::nullopt, "bob", false));
    EXPECT_FALSE(failing->lastEnrollmentRefusal());
}

// The flush pads the stream with a tail that is silent after pre-emphasis, as the zeros after a
// whole recording are: a finalized stream and a whole-recording run of the same audio agree on
// every frame, the last ones too, even when the audio stops in the middle of a loud tone.
TEST_F(SortformerDiarizerTest, AFinalizedStreamEndsLikeAWholeRecording) {
    // 47,300 samples leave two mel frames to the flush; 47,240 leave one, which completes a fifth
    // chunk; 47,000 make 295 frames in all, one short of a fifth chunk, which must not run.
    for (const double high : {1.15625, 1.1525, 1.1375}) {
    SCOPED_TRACE(high);
    const auto audio = toneAudio({{0.5, 0}, {1.3, kLowTone}, {high, kHighTone}});
    ASSERT_GT(std::fabs(audio.back()), 0.1f);
    auto streamed = make();
    for (std::size_t at = 0; at < audio.size(); at += 5000)
        streamed->process(std::span(audio).subspan(at, std::min<std::size_t>(5000, audio.size() - at)), std::nullopt);
    ASSERT_TRUE(streamed->finalizeSession());
    const auto stream = streamed->timeline()->finalizedPredictions();
    const auto whole = make()->processComplete(audio, std::nullopt, std::nullopt, true, {})->finalizedPredictions();
    ASSERT_EQ(stream.size(), whole.size());
    for (std::size_t i = 0; i < stream.size(); ++i) ASSERT_NEAR(stream[i], whole[i], 1e-4f) << "frame " << i / 4;
    }
}

// A session after reset() hears its first samples as a fresh diarizer's first session does
// (pre-emphasis starts from a silent sample before the stream), so both give the same
// probabilities.
TEST_F(SortformerDiarizerTest, AResetSessionHearsItsAudioAsAFreshOneDoes) {
    const auto audio = toneAudio({{0.3, 0}, {1.2, kMidTone}, {0.5, 0}});
    auto fresh = make();
    fresh->process(audio, std::nullopt);
    auto reused = make();
    reused->process(toneAudio({{1.0, kHighTone}}), std::nullopt);
    reused->reset();
    reused->process(audio, std::nullopt);
    const auto a = fresh->timeline()->finalizedPredictions(), b = reused->timeline()->finalizedPredictions();
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f) << "frame " << i / 4;
}
