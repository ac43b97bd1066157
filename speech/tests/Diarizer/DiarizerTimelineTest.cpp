#include "speech/Diarizer/DiarizerTimeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace ostrel;

namespace {

DiarizerTimelineConfig oneSlot() { return DiarizerTimelineConfig::defaultConfig(1, 0.08f); }

struct Seg {
    std::int64_t slot, start, end;
    float activity;
    bool operator==(const Seg& o) const {
        return slot == o.slot && start == o.start && end == o.end && std::fabs(activity - o.activity) < 1e-5f;
    }
};

std::ostream& operator<<(std::ostream& os, const Seg& s) {
    return os << "[" << s.slot << ": " << s.start << ".." << s.end << " @" << s.activity << "]";
}

std::vector<Seg> plain(const std::vector<DiarizerSegment>& list) {
    std::vector<Seg> out;
    for (const auto& s : list) out.push_back({s.speakerIndex, s.startFrame, s.endFrame, s.activity});
    return out;
}

std::vector<Seg> finalizedOfSpeakers(const DiarizerTimeline& t) {
    std::vector<Seg> out;
    for (const auto& [slot, speaker] : t.speakers())
        for (const auto& s : plain(speaker->finalizedSegments())) out.push_back(s);
    return out;
}

// Two slots of speech with runs, short blips and gaps, frame-major.
std::vector<float> conversation(std::int64_t frames) {
    std::vector<float> v;
    for (std::int64_t f = 0; f < frames; ++f) {
        const float a = (f % 23 < 9) ? 0.9f : (f % 23 == 15 ? 0.7f : 0.1f);
        const float b = (f % 17 > 10) ? 0.8f : (f % 31 == 3 ? 0.6f : 0.2f);
        v.push_back(a);
        v.push_back(b);
    }
    return v;
}

DiarizerTimelineConfig padded() {
    auto c = DiarizerTimelineConfig::defaultConfig(2, 0.08f);
    c.onsetThreshold = 0.5f;
    c.offsetThreshold = 0.4f;
    c.onsetPadFrames = 1;
    c.offsetPadFrames = 2;
    c.minFramesOn = 2;
    c.minFramesOff = 3;
    return c;
}

}  // namespace

TEST(DiarizerTimeline, FirstRunIsFinalizedAtTheEndOfThePass) {
    DiarizerTimeline t(oneSlot());
    const auto u = t.addPredictions({0.2f, 0.9f, 0.9f, 0.2f, 0.2f}, {});
    ASSERT_EQ(u.finalizedSegments.size(), 1u);
    EXPECT_TRUE(u.tentativeSegments.empty());
    const auto& s = u.finalizedSegments[0];
    EXPECT_EQ(s.startFrame, 1);
    EXPECT_EQ(s.endFrame, 3);
    EXPECT_FLOAT_EQ(s.activity, 0.9f);
    EXPECT_FLOAT_EQ(s.startTime(), 0.08f);
    EXPECT_FLOAT_EQ(s.endTime(), 0.24f);
    EXPECT_EQ(t.numFinalizedFrames(), 5);
}

TEST(DiarizerTimeline, TentativeRunBecomesFinalizedByTheNextChunk) {
    DiarizerTimeline t(oneSlot());
    EXPECT_FALSE(t.hasSegments());
    auto u = t.addPredictions({0.9f, 0.9f}, {0.9f, 0.2f, 0.2f});
    EXPECT_TRUE(u.finalizedSegments.empty());
    ASSERT_EQ(u.tentativeSegments.size(), 1u);
    EXPECT_EQ(plain(u.tentativeSegments)[0], (Seg{0, 0, 3, 0.9f}));
    EXPECT_TRUE(t.hasSegments());  // a tentative segment is enough
    EXPECT_FLOAT_EQ(t.finalizedDuration(), 2 * 0.08f);
    EXPECT_FLOAT_EQ(t.tentativeDuration(), 3 * 0.08f);
    EXPECT_FLOAT_EQ(t.duration(), 5 * 0.08f);
    u = t.addPredictions({0.9f, 0.2f}, {});
    ASSERT_EQ(u.finalizedSegments.size(), 1u);
    EXPECT_EQ(plain(u.finalizedSegments)[0], (Seg{0, 0, 3, 0.9f}));
    EXPECT_TRUE(u.tentativeSegments.empty());
    EXPECT_TRUE(t.speakers().at(0)->tentativeSegments().empty());
}

TEST(DiarizerTimeline, ThresholdsBridgingMinimumsAndPads) {
    {  // a value equal to the onset does not start a run; one equal to the offset keeps it open
        DiarizerTimeline t(oneSlot());
        t.addPredictions({0.5f, 0.9f, 0.5f, 0.4f, 0.1f}, {});
        EXPECT_EQ(finalizedOfSpeakers(t), (std::vector<Seg>{{0, 1, 3, 0.7f}}));
    }
    auto c = oneSlot();
    c.minFramesOff = 2;
    {  // a gap of two frames is bridged, activity over the four active frames
        DiarizerTimeline t(c);
        t.addPredictions({0.9f, 0.9f, 0.2f, 0.2f, 0.9f, 0.7f, 0.2f, 0.2f, 0.2f, 0.2f}, {});
        EXPECT_EQ(finalizedOfSpeakers(t), (std::vector<Seg>{{0, 0, 6, 0.85f}}));
    }
    {  // a gap of three is not
        DiarizerTimeline t(c);
        const auto u = t.addPredictions({0.9f, 0.9f, 0.2f, 0.2f, 0.2f, 0.9f, 0.9f, 0.2f, 0.2f, 0.2f, 0.2f}, {});
        EXPECT_EQ(plain(u.finalizedSegments), (std::vector<Seg>{{0, 0, 2, 0.9f}, {0, 5, 7, 0.9f}}));
    }
    auto on = oneSlot();
    on.minFramesOn = 2;
    {
        DiarizerTimeline t(on);
        const auto u = t.addPredictions({0.2f, 0.9f, 0.2f, 0.2f}, {});
        EXPECT_TRUE(u.finalizedSegments.empty());
        EXPECT_FALSE(t.hasSegments());
    }
    auto pad = oneSlot();
    pad.onsetPadFrames = 2;
    {
        DiarizerTimeline t(pad);
        t.addPredictions({0.9f, 0.9f, 0.2f, 0.2f}, {});
        EXPECT_TRUE(finalizedOfSpeakers(t).empty());  // still within reach of a bridging run
        t.finalize();
        EXPECT_EQ(finalizedOfSpeakers(t), (std::vector<Seg>{{0, -2, 2, 0.9f}}));
    }
}

TEST(DiarizerTimeline, StreamInAnyChunkSizeMatchesARebuild) {
    const auto all = conversation(120);
    const auto config = padded();
    DiarizerTimeline whole(all, config, true);
    const auto expected = finalizedOfSpeakers(whole);
    ASSERT_GE(expected.size(), 8u);
    for (std::int64_t chunk : {1, 3, 7}) {
        DiarizerTimeline stream(config);
        std::vector<Seg> emitted;
        for (std::size_t at = 0; at < all.size(); at += static_cast<std::size_t>(chunk * 2)) {
            const auto end = std::min(all.size(), at + static_cast<std::size_t>(chunk * 2));
            const auto u = stream.addPredictions({all.begin() + static_cast<std::ptrdiff_t>(at),
                                                  all.begin() + static_cast<std::ptrdiff_t>(end)},
                                                 {});
            for (const auto& s : plain(u.finalizedSegments)) emitted.push_back(s);
        }
        stream.finalize();
        EXPECT_EQ(finalizedOfSpeakers(stream), expected) << "chunks of " << chunk;
        // Every segment the stream finalized on the way is one of the rebuild's.
        for (const auto& s : emitted) EXPECT_NE(std::find(expected.begin(), expected.end(), s), expected.end()) << s;
        EXPECT_EQ(stream.finalizedPredictions(), all);
    }
}

TEST(DiarizerTimeline, TentativeLookAheadNeverLeaksIntoFinalizedSegments) {
    const auto all = conversation(90);
    const auto config = padded();
    DiarizerTimeline clean(config), noisy(config);
    std::vector<Seg> cleanFinal, noisyFinal;
    for (std::size_t at = 0; at < all.size(); at += 10) {
        const std::vector<float> part(all.begin() + static_cast<std::ptrdiff_t>(at),
                                      all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 10)));
        // A look-ahead that claims both slots are talking for six frames.
        const std::vector<float> lookAhead(12, 0.95f);
        for (const auto& s : plain(clean.addPredictions(part, {}).finalizedSegments)) cleanFinal.push_back(s);
        const auto u = noisy.addPredictions(part, lookAhead);
        for (const auto& s : plain(u.finalizedSegments)) noisyFinal.push_back(s);
        for (const auto& s : u.tentativeSegments) EXPECT_FALSE(s.isFinalized);
    }
    EXPECT_EQ(noisyFinal, cleanFinal);
    EXPECT_EQ(noisy.finalizedPredictions(), clean.finalizedPredictions());
    EXPECT_EQ(noisy.numTentativeFrames(), 6);
}

TEST(DiarizerTimeline, TrimmedAndUnfinalizedFramesReadAsNaN) {
    auto c = oneSlot();
    c.maxStoredFrames = 3;
    DiarizerTimeline t(c);
    t.addPredictions({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {0.6f, 0.7f});
    EXPECT_TRUE(std::isnan(t.probability(0, 1)));
    EXPECT_FLOAT_EQ(t.probability(0, 2), 0.3f);
    EXPECT_FLOAT_EQ(t.probability(0, 4), 0.5f);
    EXPECT_TRUE(std::isnan(t.probability(0, 5)));
    EXPECT_TRUE(std::isnan(t.probability(1, 4)));
    EXPECT_TRUE(std::isnan(t.probability(-1, 4)));
    EXPECT_FLOAT_EQ(t.tentativeProbability(0, 5), 0.6f);
    EXPECT_TRUE(std::isnan(t.tentativeProbability(0, 7)));
    EXPECT_TRUE(std::isnan(t.probability(0, INT64_MIN)));
    EXPECT_EQ(t.numFinalizedFrames(), 5);

    c.maxStoredFrames = 0;
    DiarizerTimeline none(c);
    const auto u = none.addPredictions({0.9f, 0.9f, 0.1f, 0.1f}, {});
    EXPECT_TRUE(none.finalizedPredictions().empty());
    EXPECT_TRUE(std::isnan(none.probability(0, 0)));
    EXPECT_EQ(u.finalizedSegments.size(), 1u);
}

TEST(DiarizerTimeline, SnapshotAndRollbackRestoreEverything) {
    const auto all = conversation(60);
    DiarizerTimeline t(padded());
    t.addPredictions({all.begin(), all.begin() + 40}, {0.9f, 0.9f});
    t.upsertSpeaker(std::string("Ada"), 0);
    const auto snapshot = t.takeSnapshot();
    const auto before = finalizedOfSpeakers(t);
    const auto predictions = t.finalizedPredictions();

    // A trial that changes predictions, segments, names and adds nothing else; then undo it.
    const auto trial = t.addPredictions({all.begin() + 40, all.end()}, {});
    t.upsertSpeaker(std::string("Grace"), 0);
    t.rollback(snapshot, false);
    EXPECT_EQ(finalizedOfSpeakers(t), before);
    EXPECT_EQ(t.finalizedPredictions(), predictions);
    EXPECT_EQ(t.numFinalizedFrames(), 20);
    EXPECT_EQ(t.tentativePredictions(), (std::vector<float>{0.9f, 0.9f}));
    EXPECT_EQ(t.speakers().at(0)->name(), std::optional<std::string>("Ada"));

    // The segmenter state came back too: the same continuation gives the same segments.
    const auto again = t.addPredictions({all.begin() + 40, all.end()}, {});
    EXPECT_EQ(plain(again.finalizedSegments), plain(trial.finalizedSegments));
    EXPECT_EQ(plain(again.tentativeSegments), plain(trial.tentativeSegments));

    // A restored copy without stored segments has the predictions but no speakers.
    auto noStore = padded();
    noStore.storeSegments = false;
    DiarizerTimeline copy(snapshot, noStore);
    EXPECT_TRUE(copy.speakers().empty());
    EXPECT_EQ(copy.numFinalizedFrames(), 20);
    DiarizerTimeline full(DiarizerTimeline::ConfiguredSnapshot{padded(), snapshot});
    EXPECT_EQ(finalizedOfSpeakers(full), before);
    EXPECT_NE(full.speakers().at(0)->id(), t.speakers().at(0)->id());
}

TEST(DiarizerTimeline, RollbackDropsOrKeepsLaterSpeakers) {
    auto c = DiarizerTimelineConfig::defaultConfig(4, 0.08f);
    DiarizerTimeline t(c);
    t.upsertSpeaker(std::string("A"), 0);
    const auto snapshot = t.takeSnapshot();
    t.upsertSpeaker(std::string("B"), 2);
    t.upsertSpeaker(std::string("A2"), 0);
    t.rollback(snapshot, true);
    EXPECT_EQ(t.speakers().size(), 2u);
    EXPECT_EQ(t.speakers().at(0)->name(), std::optional<std::string>("A2"));
    t.rollback(snapshot, false);
    EXPECT_EQ(t.speakers().size(), 1u);
    EXPECT_EQ(t.speakers().at(0)->name(), std::optional<std::string>("A"));
}

TEST(DiarizerTimeline, MisalignedArraysFailAndChangeNothing) {
    DiarizerTimeline t(DiarizerTimelineConfig::defaultConfig(2, 0.08f));
    t.addPredictions({0.9f, 0.1f, 0.9f, 0.1f}, {0.9f, 0.1f});
    const auto before = t.takeSnapshot();
    try {
        t.addPredictions({1, 2, 3, 4, 5}, {});
        FAIL() << "no error";
    } catch (const DiarizerTimelineError& e) {
        EXPECT_EQ(e.errorCase(), DiarizerTimelineErrorCase::misalignedFinalizedPredictions);
        EXPECT_STREQ(e.what(), "The number of finalized predictions (5) isn't a multiple of the speaker count (2).");
    }
    try {
        t.rebuild({}, {1, 2, 3}, false, false);
        FAIL() << "no error";
    } catch (const DiarizerTimelineError& e) {
        EXPECT_EQ(e.errorCase(), DiarizerTimelineErrorCase::misalignedTentativePredictions);
    }
    EXPECT_THROW(t.addChunk(DiarizerChunkResult(0, {0.9f, 0.1f}, 5, {}, 0)), std::invalid_argument);
    EXPECT_THROW(DiarizerTimeline({1, 2, 3}, DiarizerTimelineConfig::defaultConfig(2, 0.08f), true),
                 DiarizerTimelineError);
    EXPECT_EQ(t.numFinalizedFrames(), before.numFinalizedFrames);
    EXPECT_EQ(t.finalizedPredictions(), before.finalizedPredictions);
    EXPECT_EQ(t.tentativePredictions(), before.tentativePredictions);
    EXPECT_EQ(t.speakers().at(0)->tentativeSegmentCount(), before.speakers.at(0).tentativeSegments.size());
    EXPECT_THROW(DiarizerTimeline(DiarizerTimelineConfig::defaultConfig(0, 0.08f)), std::invalid_argument);
}

TEST(DiarizerTimeline, SlotsNamingPlacingAndRemoving) {
    DiarizerTimeline t(DiarizerTimelineConfig::defaultConfig(4, 0.08f));
    t.upsertSpeaker(std::string("zero"), 0);
    t.upsertSpeaker(std::string("one"), 1);
    const auto third = t.upsertSpeaker(std::string("two"));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->index(), 2);
    EXPECT_FALSE(t.upsertSpeaker(std::string("x"), 4));
    EXPECT_FALSE(t.upsertSpeaker(std::string("x"), -1));
    const auto renamed = t.upsertSpeaker(std::nullopt, 1);
    EXPECT_EQ(renamed, t.speakers().at(1));
    EXPECT_EQ(renamed->description(), "Speaker 1");

    // Moving an open run's segment to an incoming speaker.
    DiarizerTimeline s(DiarizerTimelineConfig::defaultConfig(1, 0.08f));
    s.addPredictions({0.1f, 0.9f, 0.9f}, {});
    auto incoming = std::make_shared<DiarizerSpeaker>(platform::Uuid::random(), 7, std::string("guest"));
    const auto previous = s.speakers().at(0);
    ASSERT_EQ(previous->tentativeSegmentCount(), 1u);
    s.upsertSpeaker(incoming, 0, true);
    EXPECT_EQ(incoming->index(), 0);
    EXPECT_EQ(previous->segmentCount(), 0u);
    EXPECT_EQ(incoming->tentativeSegmentCount(), 1u);
    s.addPredictions({0.9f, 0.1f}, {});
    EXPECT_EQ(plain(incoming->finalizedSegments()), (std::vector<Seg>{{0, 1, 4, 0.9f}}));

    EXPECT_EQ(s.removeSpeaker(0, true), incoming);
    EXPECT_FALSE(s.removeSpeaker(0, true));
    EXPECT_FALSE(s.removeSpeaker(3, true));
}

TEST(DiarizerTimeline, WithoutStoredSegmentsOnlyUpdatesCarryThem) {
    auto c = oneSlot();
    c.storeSegments = false;
    DiarizerTimeline t(c);
    const auto u = t.addPredictions({0.9f, 0.9f, 0.1f, 0.1f}, {});
    EXPECT_EQ(u.finalizedSegments.size(), 1u);
    EXPECT_TRUE(t.speakers().empty());
}

TEST(DiarizerTimeline, ConcurrentReadersDuringWrites) {
    const auto all = conversation(400);
    auto c = padded();
    c.maxStoredFrames = 50;
    auto timeline = std::make_shared<DiarizerTimeline>(c);
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&, r] {
            while (!done.load()) {
                for (const auto& [slot, speaker] : timeline->speakers()) {
                    const auto list = speaker->finalizedSegments();
                    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].endFrame, list[i].startFrame);
                    (void)speaker->speechDuration();
                    (void)speaker->description();
                    (void)speaker->lastSegment();
                }
                const auto frames = timeline->numFinalizedFrames();
                (void)timeline->probability(r % 2, frames - 1);
                (void)timeline->hasSegments();
                (void)timeline->takeSnapshot();
                ++reads;
            }
        });
    const auto waitForReads = [&](long count) {
        const long from = reads.load();
        while (reads.load() < from + count) std::this_thread::yield();
    };
    waitForReads(3);
    for (std::size_t at = 0; at < all.size(); at += 6) {
        const std::vector<float> part(all.begin() + static_cast<std::ptrdiff_t>(at),
                                      all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 6)));
        timeline->addPredictions(part, {0.9f, 0.9f});
        if (at % 60 == 0) {
            timeline->upsertSpeaker(std::string("named"), 1);
            waitForReads(1);  // readers meet the timeline in the middle of the stream
        }
    }
    timeline->finalize();
    waitForReads(3);
    done = true;
    for (auto& th : readers) th.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(timeline->numFinalizedFrames(), 401);  // 400 frames plus the last look-ahead frame
}

TEST(DiarizerTimelineRecords, SegmentsConfigurationAndSpeakers) {
    DiarizerSegment empty(0, 10, 10, true, 0.08f);
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.duration(), 0.0f);
    EXPECT_TRUE(empty.overlaps(DiarizerSegment(0, 10, 12, true, 0.08f)));
    DiarizerSegment other(0, 4, 4, true, 0.08f, 0.7f);
    empty.absorb(other);
    EXPECT_EQ(empty.activity, 0.0f);
    EXPECT_EQ(empty.startFrame, 4);
    EXPECT_EQ(empty.endFrame, 10);
    EXPECT_EQ(DiarizerSegment(1, 2, 3, true, 0.08f), DiarizerSegment(1, 2, 3, false, 0.08f, 0.5f));
    EXPECT_LT(DiarizerSegment(1, 2, 3, true, 0.08f), DiarizerSegment(0, 2, 4, true, 0.08f));
    EXPECT_EQ(DiarizerSegment::fromTimes(0, 0.2f, 0.4f, true, 0.08f).startFrame, 3);
    EXPECT_EQ(DiarizerSegment(3, 0, 1, true, 0.08f).speakerLabel(), "Speaker 3");

    auto c = DiarizerTimelineConfig::make(std::nullopt, std::nullopt, 0.5f, 0.5f, 0, 0, 0, 0,
                                          DiarizerActivityType::sigmoids, std::nullopt, true);
    EXPECT_EQ(c.numSpeakers, 1);
    EXPECT_FLOAT_EQ(c.frameDurationSeconds, 0.08f);
    c.setOnsetPadSeconds(0.2f);
    EXPECT_EQ(c.onsetPadFrames, 3);
    EXPECT_FLOAT_EQ(c.onsetPadSeconds(), 0.24f);
    EXPECT_NEAR(evaluateActivity(DiarizerActivityType::logits, 0.5f), 0.0f, 1e-6);
    EXPECT_NEAR(evaluateActivity(DiarizerActivityType::logits, 1.0f), std::log(0.999999f / (1 - 0.999999f)), 1e-3);

    DiarizerChunkResult chunk(0, {0.1f, 0.2f}, 1, {0.3f, 0.4f}, 1);
    EXPECT_FLOAT_EQ(chunk.probability(1, 0, 2), 0.2f);
    EXPECT_EQ(chunk.probability(0, 1, 2), 0.0f);
    EXPECT_FLOAT_EQ(chunk.tentativeProbability(0, 0, 2), 0.3f);
    // A slot past the speaker count reads 0, not a value of the next frame.
    const DiarizerChunkResult twoFrames(0, {0.1f, 0.2f, 0.3f, 0.4f}, 2, {0.5f, 0.6f, 0.7f, 0.8f}, 2);
    EXPECT_EQ(twoFrames.probability(2, 0, 2), 0.0f);
    EXPECT_EQ(twoFrames.tentativeProbability(2, 0, 2), 0.0f);
    EXPECT_FLOAT_EQ(twoFrames.probability(0, 1, 2), 0.3f);

    // In seconds: the slot count and frame duration as given, pads and minimums rounded to frames.
    const auto inSeconds = DiarizerTimelineConfig::makeSeconds(3, 0.04f, 0.6f, 0.4f, 0.08f, 0.12f, 0.2f, 0.02f,
                                                               DiarizerActivityType::logits, 50, false);
    EXPECT_EQ(inSeconds.numSpeakers, 3);
    EXPECT_FLOAT_EQ(inSeconds.frameDurationSeconds, 0.04f);
    EXPECT_FLOAT_EQ(inSeconds.onsetThreshold, 0.6f);
    EXPECT_FLOAT_EQ(inSeconds.offsetThreshold, 0.4f);
    EXPECT_EQ(inSeconds.onsetPadFrames, 2);
    EXPECT_EQ(inSeconds.offsetPadFrames, 3);
    EXPECT_EQ(inSeconds.minFramesOn, 5);
    EXPECT_EQ(inSeconds.minFramesOff, 1);  // half a frame rounds away from zero
    EXPECT_EQ(inSeconds.activityType, DiarizerActivityType::logits);
    EXPECT_EQ(inSeconds.maxStoredFrames, 50);
    EXPECT_FALSE(inSeconds.storeSegments);
    const auto defaults = DiarizerTimelineConfig::makeSeconds(std::nullopt, std::nullopt, 0.5f, 0.5f, 0, 0, 0, 0,
                                                              DiarizerActivityType::sigmoids, std::nullopt, true);
    EXPECT_EQ(defaults.numSpeakers, 1);
    EXPECT_FLOAT_EQ(defaults.frameDurationSeconds, 0.08f);

    DiarizerSpeaker speaker(platform::Uuid::random(), 2);
    speaker.appendFinalized(DiarizerSegment(2, 0, 2, true, 0.08f));
    speaker.appendFinalized(DiarizerSegment(2, 4, 6, true, 0.08f));
    EXPECT_FALSE(speaker.popLastIf([](const DiarizerSegment&) { return false; }));
    EXPECT_EQ(speaker.finalizedSegmentCount(), 2u);
    EXPECT_EQ(speaker.popLast()->startFrame, 4);
    const DiarizerSpeaker copy(speaker.takeSnapshot());
    EXPECT_NE(copy.id(), speaker.id());
    EXPECT_EQ(copy.index(), 2);
    EXPECT_EQ(copy.finalizedSegmentCount(), 1u);
}

TEST(DiarizerTimelineRecords, AbsorbWeighsActivityByLength) {
    // (this start, end, activity), (other start, end, activity) -> merged activity, start, end
    struct Case {
        std::int64_t aStart, aEnd;
        float aActivity;
        std::int64_t bStart, bEnd;
        float bActivity;
        float activity;
        std::int64_t start, end;
    };
    const Case cases[] = {
        {0, 3, 0.9f, 3, 4, 0.5f, 0.8f, 0, 4},     // three frames and one
        {5, 6, 0.7f, 6, 6, 0.2f, 0.7f, 5, 6},     // one frame and an empty one: a length sum of 1
        {6, 6, 0.2f, 5, 6, 0.7f, 0.7f, 5, 6},     // the same, merged the other way round
        {10, 10, 0.4f, 4, 4, 0.7f, 0.0f, 4, 10},  // two empty ones
        {2, 4, 0.6f, 8, 8, 0.1f, 0.6f, 2, 8},     // the span covers both, the weights only their frames
    };
    for (const auto& c : cases) {
        DiarizerSegment a(1, c.aStart, c.aEnd, true, 0.08f, c.aActivity);
        const auto id = a.id();
        a.absorb(DiarizerSegment(2, c.bStart, c.bEnd, false, 0.04f, c.bActivity));
        EXPECT_FLOAT_EQ(a.activity, c.activity) << c.aStart << ".." << c.aEnd << " + " << c.bStart << ".." << c.bEnd;
        EXPECT_EQ(a.startFrame, c.start);
        EXPECT_EQ(a.endFrame, c.end);
        EXPECT_EQ(a.id(), id);
        EXPECT_EQ(a.speakerIndex, 1);
        EXPECT_TRUE(a.isFinalized);
    }
}

TEST(DiarizerTimeline, ResetsAndRebuildsKeepChosenSpeakers) {
    DiarizerTimeline t(DiarizerTimelineConfig::defaultConfig(2, 0.08f));
    t.addPredictions({0.9f, 0.9f, 0.9f, 0.9f, 0.1f, 0.1f}, {0.9f, 0.1f});
    const auto first = t.speakers().at(0);
    first->rename(std::string("kept"));
    t.reset([](const DiarizerSpeaker& s) { return s.name().has_value(); });
    ASSERT_EQ(t.speakers().size(), 1u);
    EXPECT_EQ(t.speakers().at(0), first);
    EXPECT_FALSE(first->hasSegments());
    EXPECT_EQ(t.numFinalizedFrames(), 0);
    EXPECT_TRUE(t.finalizedPredictions().empty());

    // A rebuild keeping speakers writes into the same object; isComplete finalizes the tail.
    const auto u = t.rebuild({0.9f, 0.1f, 0.9f, 0.1f}, {0.9f, 0.1f}, true, true);
    EXPECT_EQ(t.speakers().at(0), first);
    EXPECT_EQ(first->finalizedSegmentCount(), 1u);
    EXPECT_EQ(first->tentativeSegmentCount(), 0u);
    EXPECT_EQ(plain(u.tentativeSegments), (std::vector<Seg>{{0, 0, 3, 0.9f}}));
    EXPECT_EQ(t.numFinalizedFrames(), 3);
    EXPECT_EQ(t.numTentativeFrames(), 0);
    EXPECT_FLOAT_EQ(t.duration(), 0.24f);

    t.reset(false);
    EXPECT_TRUE(t.speakers().empty());
}

// Frames from seconds need a frame of some length: none, negative or not finite is refused by
// name; a millisecond is a frame length like any other.
TEST(DiarizerTimeline, FramesForSecondsNeedAPositiveFiniteFrameLength) {
    auto config = DiarizerTimelineConfig::defaultConfig(1, 0.001f);
    EXPECT_EQ(config.framesFor(0.5f), 500);
    for (float bad : {0.0f, -0.08f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        config.frameDurationSeconds = bad;
        try {
            config.framesFor(0.5f);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "frame duration must be positive and finite") << bad;
        }
    }
}

// Segments order by start, then end, then speaker; none comes before itself.
TEST(DiarizerTimeline, SegmentsOrderByStartEndAndSpeaker) {
    const DiarizerSegment a(1, 10, 20, true, 0.08f), sameButSpeaker(2, 10, 20, true, 0.08f);
    const DiarizerSegment laterEnd(0, 10, 21, true, 0.08f), laterStart(0, 11, 12, true, 0.08f);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a < sameButSpeaker);
    EXPECT_FALSE(sameButSpeaker < a);
    EXPECT_TRUE(a < laterEnd);
    EXPECT_FALSE(laterEnd < a);
    EXPECT_TRUE(laterEnd < laterStart);
    EXPECT_FALSE(laterStart < laterEnd);
}
