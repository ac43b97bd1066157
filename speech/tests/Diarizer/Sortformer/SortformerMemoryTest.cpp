#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Diarizer/support/ScriptedSortformer.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/Sortformer/SortformerDiarizer.hpp"

// The streaming model keeps a voice in its slot only through the speaker cache and FIFO it is
// given (see ScriptedSortformer.hpp): these tests fail when the memory does not reach it.

using namespace ostrel;
using ostrel::testing::kHighTone;
using ostrel::testing::kLowTone;
using ostrel::testing::kMidTone;
using ostrel::testing::toneAudio;

namespace {

struct MemoryTurn {
    std::int64_t slot;
    double start, end;
};

// Low 0.5-1.5 s, mid 2.2-3.7 s, high 5.2-16.2 s, mid 17.7-19.2 s, low 20.7-22.2 s. When the mid
// tone first sounds, the low one is only in the FIFO; when the two come back, they are only in
// the speaker cache (the FIFO holds the last 3.2 s or so), which has been compressed by then.
std::vector<float> memorySessionAudio() {
    return toneAudio({{0.5, 0}, {1.0, kLowTone}, {0.7, 0}, {1.5, kMidTone}, {1.5, 0}, {11.0, kHighTone}, {1.5, 0},
                      {1.5, kMidTone}, {1.5, 0}, {1.5, kLowTone}, {1.0, 0}});
}

const std::vector<MemoryTurn> kSessionTurns = {
    {0, 0.5, 1.5}, {0, 20.7, 22.2}, {1, 2.2, 3.7}, {1, 17.7, 19.2}, {2, 5.2, 16.2},
};

void expectMemoryTurns(const DiarizerTimeline& t, const std::vector<MemoryTurn>& expected) {
    std::vector<MemoryTurn> turns;
    for (const auto& [slot, speaker] : t.speakers())
        for (const auto& s : speaker->finalizedSegments()) turns.push_back({slot, s.startTime(), s.endTime()});
    ASSERT_EQ(turns.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(turns[i].slot, expected[i].slot) << i;
        // One model frame (0.08 s) of tolerance: the frames that straddle an edge.
        EXPECT_NEAR(turns[i].start, expected[i].start, 0.08) << i;
        EXPECT_NEAR(turns[i].end, expected[i].end, 0.08) << i;
    }
}

class SortformerMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SystemLog::shared().clear(); }
    std::unique_ptr<SortformerDiarizer> make() {
        auto d = std::make_unique<SortformerDiarizer>(SortformerConfig::defaultConfig(),
                                                      DiarizerTimelineConfig::sortformerDefault());
        d->initialize(ostrel::testing::writeScriptedSortformer(tmp / ("S" + std::to_string(models++) + ".mlmodelc")));
        return d;
    }
    platform::ml::testing::TempFolder tmp;
    int models = 0;
};

}  // namespace

TEST_F(SortformerMemoryTest, AStreamKeepsEveryVoiceInItsSlotThroughTheFifoAndTheCache) {
    auto d = make();
    const auto audio = memorySessionAudio();
    for (std::size_t at = 0; at < audio.size(); at += 4000)
        d->process(std::span(audio).subspan(at, std::min<std::size_t>(4000, audio.size() - at)), std::nullopt);
    ASSERT_TRUE(d->finalizeSession());
    // The cache overflowed and was compressed on the way.
    ASSERT_TRUE(d->state().spkcachePreds);
    EXPECT_EQ(d->state().spkcacheLength, 188);
    expectMemoryTurns(*d->timeline(), kSessionTurns);
}

TEST_F(SortformerMemoryTest, AWholeRecordingKeepsEveryVoiceInItsSlot) {
    auto d = make();
    const auto t = d->processComplete(memorySessionAudio(), std::nullopt, std::nullopt, true, {});
    EXPECT_EQ(d->state().spkcacheLength, 188);
    expectMemoryTurns(*t, kSessionTurns);
}

TEST_F(SortformerMemoryTest, AnEnrolledVoiceStaysInTheMemoryThatLaterChunksSee) {
    auto d = make();
    // The mid voice is enrolled first and so takes slot 0; a low voice heard later is new to
    // the memory and goes to the first slot the memory does not use.
    const auto alice = d->enrollSpeaker(toneAudio({{0.3, 0}, {2.0, kMidTone}}), std::nullopt, "alice", false);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->index(), 0);
    d->process(toneAudio({{0.5, 0}, {1.5, kLowTone}, {1.5, 0}, {1.5, kMidTone}, {1.0, 0}}), std::nullopt);
    ASSERT_TRUE(d->finalizeSession());
    expectMemoryTurns(*d->timeline(), {{0, 3.5, 5.0}, {1, 0.5, 2.0}});
    EXPECT_EQ(d->timeline()->speakers().at(0)->name(), "alice");
}

TEST_F(SortformerMemoryTest, AWholeRecordingStartsFromAnEmptyMemoryOnlyWhenFresh) {
    // A stream leaves the high voice in slot 0 of the memory. A fresh run forgets it, so its low
    // voice takes slot 0; a run that keeps the memory finds slot 0 taken and uses slot 1.
    const auto low = toneAudio({{0.5, 0}, {2.0, kLowTone}, {0.5, 0}});
    for (const std::optional<bool> keeping : {std::optional<bool>{}, std::optional<bool>{false}}) {
        auto d = make();
        d->process(toneAudio({{2.0, kHighTone}}), std::nullopt);
        expectMemoryTurns(*d->processComplete(low, std::nullopt, keeping, true, {}), {{0, 0.5, 2.5}});
    }
    auto d = make();
    d->process(toneAudio({{2.0, kHighTone}}), std::nullopt);
    expectMemoryTurns(*d->processComplete(low, std::nullopt, true, true, {}), {{1, 0.5, 2.5}});
}

TEST_F(SortformerMemoryTest, TheFifoTakesTheProbabilitiesOfTheLatestRun) {
    // Every run judges the FIFO frames again (the stand-in gives 0.9 of what they were written
    // with); only the newest chunk's core still carries the probabilities it was confirmed with.
    // Once before the FIFO first overflows, and once the cache holds frames (its rows come first
    // in the run's predictions).
    for (const double seconds : {2.5, 7.0}) {
    SCOPED_TRACE(seconds);
    auto d = make();
    d->process(toneAudio({{0.5, 0}, {seconds, kLowTone}}), std::nullopt);
    const auto state = d->state();
    ASSERT_TRUE(state.fifoPreds);
    ASSERT_GT(state.fifoLength, 12);
    ASSERT_LE(state.fifoLength, 40);
    ASSERT_EQ(state.spkcacheLength > 0, seconds > 3);
    ASSERT_EQ(state.fifoPreds->size(), static_cast<std::size_t>(state.fifoLength * 4));
    const auto confirmed = d->timeline()->finalizedPredictions();
    const std::int64_t newest = state.fifoLength - 6;
    for (std::int64_t r = 0; r < state.fifoLength; ++r)
        for (std::int64_t k = 0; k < 4; ++k) {
            const float value = (*state.fifoPreds)[static_cast<std::size_t>(r * 4 + k)];
            if (r < newest) {
                EXPECT_EQ(value, 0.9f * state.fifo[static_cast<std::size_t>(r * 512 + k)]) << r;
            } else {
                EXPECT_EQ(value, confirmed[confirmed.size() - static_cast<std::size_t>((state.fifoLength - r) * 4) +
                                           static_cast<std::size_t>(k)])
                    << r;
            }
        }
    EXPECT_GT((*state.fifoPreds)[static_cast<std::size_t>(newest * 4)], 0.9f);  // the low voice, slot 0
    }
}
