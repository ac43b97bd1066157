#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"

namespace ostrel {
namespace {

using Starts = std::vector<ChunkProcessor::ChunkStartDecision>;

ChunkProcessor over(std::vector<float> samples) {
    return ChunkProcessor::standard(std::make_shared<ArrayAudioSampleSource>(std::move(samples)));
}

// Deterministic loud noise (RMS about 0.29).
std::vector<float> noise(std::size_t n, std::uint32_t seed = 12345) {
    std::vector<float> out(n);
    for (auto& s : out) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return out;
}

std::vector<std::int64_t> startsOf(const Starts& starts) {
    std::vector<std::int64_t> out;
    for (const auto& s : starts) out.push_back(s.start);
    return out;
}

// A source that fails every read.
struct FailingSource final : AudioSampleSource {
    long sampleCount() const override { return 500000; }
    void copySamples(float*, long, long) const override { throw std::runtime_error("disk gone"); }
};

TEST(ChunkLayout, ChunkLengthStrideAndContextFollowTheSettings) {
    const ChunkProcessor p = over({});
    EXPECT_EQ(p.chunkLayout(true, AsrModelVersion::v2), (ChunkProcessor::ChunkLayout{238080, 206080, 1280, 0}));
    EXPECT_EQ(p.chunkLayout(false, AsrModelVersion::v3), (ChunkProcessor::ChunkLayout{239360, 207360, 0, 0}));

    ChunkProcessor warm = p;
    warm.noMelWarmupPrefixFrames = 7;
    EXPECT_EQ(warm.chunkLayout(false, AsrModelVersion::v3).warmupPrefixSamples, 8960);
    EXPECT_EQ(warm.chunkLayout(false, AsrModelVersion::v2).warmupPrefixSamples, 0);
    EXPECT_EQ(warm.chunkLayout(false, std::nullopt).warmupPrefixSamples, 0);
    EXPECT_EQ(warm.chunkLayout(true, AsrModelVersion::v3).warmupPrefixSamples, 0);
}

TEST(ChunkLayout, StrideKeepsTheOverlapWithinHalfAChunkOfWholeFrames) {
    struct Case {
        double overlap;
        std::int64_t chunk, stride;
    };
    for (const Case c : {Case{2.0, 239360, 207360}, Case{0.0, 239360, 239360}, Case{10.0, 239360, 120320},
                         Case{2.0, 1280, 1280}, Case{2.0, 2560, 1280}}) {
        ChunkProcessor p = over({});
        p.overlapSeconds = c.overlap;
        EXPECT_EQ(p.strideSamples(c.chunk), c.stride) << c.overlap << " s over " << c.chunk;
    }
}

TEST(ChunkLayout, RegularStartsLieOnTheGrid) {
    ChunkProcessor p = over({});
    p.totalSamples = 500000;
    EXPECT_EQ(startsOf(p.regularChunkStarts(206080)), (std::vector<std::int64_t>{0, 206080, 412160}));
    p.totalSamples = 206080;
    EXPECT_EQ(startsOf(p.regularChunkStarts(206080)), (std::vector<std::int64_t>{0}));
}

TEST(ChunkLayout, SilenceAlignedStartsMoveToQuietFrameBoundaries) {
    // Audio no longer than one stride: only the first chunk.
    EXPECT_EQ(over(std::vector<float>(200000)).silenceAlignedChunkStarts(239360, 207360, false), (Starts{{0, false}}));

    // Digital silence everywhere: the earliest allowed candidate wins.
    EXPECT_EQ(startsOf(over(std::vector<float>(500000)).silenceAlignedChunkStarts(239360, 207360, false)),
              (std::vector<std::int64_t>{0, 143360, 350720}));

    struct Case {
        std::size_t silenceFrom, silenceTo;
        std::vector<std::int64_t> starts;
    };
    for (const Case& c : {Case{196000, 204000, {0, 198400, 414720}},
                          // Silence beyond the latest start that keeps the overlap: the grid.
                          Case{232000, 240000, {0, 207360, 414720}},
                          // No quiet frame at all: the grid.
                          Case{0, 0, {0, 207360, 414720}}}) {
        auto audio = noise(500000);
        std::fill(audio.begin() + static_cast<std::ptrdiff_t>(c.silenceFrom),
                  audio.begin() + static_cast<std::ptrdiff_t>(c.silenceTo), 0.0f);
        const Starts starts = over(audio).silenceAlignedChunkStarts(239360, 207360, false);
        EXPECT_EQ(startsOf(starts), c.starts) << "silence at " << c.silenceFrom;
        for (std::size_t i = 1; i < starts.size(); ++i) {
            EXPECT_GT(starts[i].start, starts[i - 1].start);
            EXPECT_LE(starts[i].start, starts[i - 1].start + 239360 - 7680);
            EXPECT_FALSE(starts[i].useWarmupPrefix);
        }
    }
}

// A dip to a fifth of the noise's energy is not quiet enough for the wide search (5% of its
// median), so the search within 6 frames of the target (frame 162) decides: it takes a dip 6
// frames on, but one 7 frames on lies outside it and the grid start stays.
TEST(ChunkLayout, AFaintDipIsTakenOnlyWithinSixFramesOfTheTarget) {
    for (const auto& [frames, start] : {std::pair{6, 215040}, std::pair{7, 207360}}) {
        auto audio = noise(500000);
        const auto centre = static_cast<std::size_t>(162 + frames) * 1280;
        for (std::size_t i = centre - 1280; i < centre + 1280; ++i) audio[i] *= std::sqrt(0.2f);
        const Starts starts = over(audio).silenceAlignedChunkStarts(239360, 207360, false);
        ASSERT_GE(starts.size(), 2u);
        EXPECT_EQ(starts[1], (ChunkProcessor::ChunkStartDecision{start, false})) << frames << " frames on";
    }
}

TEST(ChunkLayout, WarmupPrefixIsAskedForWhenTheStartIsNotQuiet) {
    // Loud noise with a quiet stretch: the chosen start sits in silence, so no warm-up.
    auto audio = noise(500000);
    std::fill(audio.begin() + 190000, audio.begin() + 210000, 0.0f);
    const Starts starts = over(audio).silenceAlignedChunkStarts(239360, 207360, true);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_FALSE(starts[1].useWarmupPrefix);

    const ChunkProcessor quiet = over(std::vector<float>(100000));
    EXPECT_FALSE(quiet.shouldUseWarmupPrefix(0));
    EXPECT_TRUE(quiet.shouldUseWarmupPrefix(100000 - 1000));  // runs into the end of the audio
    EXPECT_TRUE(over(noise(100000)).shouldUseWarmupPrefix(0));
    // The probe hears the 3,200 samples from the start on, in 320-sample blocks: one sample of
    // 0.1 makes its block loud enough (RMS 0.0056) only inside that stretch.
    for (const auto& [at, loud] : {std::pair{50000, true}, std::pair{53199, true}, std::pair{53200, false},
                                   std::pair{49999, false}}) {
        std::vector<float> click(100000);
        click[static_cast<std::size_t>(at)] = 0.1f;
        EXPECT_EQ(over(click).shouldUseWarmupPrefix(50000), loud) << at;
    }
}

// A quiet boundary before the grid start D (207,360) that still needs a warm-up (the stretch
// after it is loud) is given up for D when both D and the next chunk's end of overlap from it,
// 192,000 + 239,360 - 7,680 = 423,680, hear speech; when that end is quiet the boundary stays.
TEST(ChunkLayout, AQuietStartNeedingAWarmupGoesToTheGridWhenItsOverlapEndHearsSpeech) {
    struct Case {
        const char* name;
        bool quietOverlapEnd;
        ChunkProcessor::ChunkStartDecision second;
    };
    for (const Case& c : {Case{"speech at D and at the overlap end", false, {207360, false}},
                          Case{"quiet at the overlap end", true, {192000, true}}}) {
        SCOPED_TRACE(c.name);
        auto audio = noise(500000);
        std::fill(audio.begin() + 190720, audio.begin() + 193280, 0.0f);
        if (c.quietOverlapEnd) std::fill(audio.begin() + 422400, audio.begin() + 424960, 0.0f);
        const Starts starts = over(audio).silenceAlignedChunkStarts(239360, 207360, true);
        ASSERT_GE(starts.size(), 2u);
        EXPECT_EQ(starts[1].start, c.second.start);
        EXPECT_EQ(starts[1].useWarmupPrefix, c.second.useWarmupPrefix);
    }
    // A recording that ends exactly at that overlap end (423,680 samples) has no next chunk to
    // protect: the quiet boundary stays, with its warm-up, however loud D and the end are.
    auto audio = noise(423680);
    std::fill(audio.begin() + 190720, audio.begin() + 193280, 0.0f);
    const Starts starts = over(audio).silenceAlignedChunkStarts(239360, 207360, true);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[1], (ChunkProcessor::ChunkStartDecision{192000, true}));
}

// The speech test at the overlap end is strict. Samples 2, 1, 0, 0 repeated give every whole
// window an energy of 1.25, the median; samples of 1 around the overlap end 423,680 give it
// exactly 0.8 × 1.25 = 1 (also in float), which is not above: the quiet boundary stays with its
// warm-up. One sample of 1.5 there lifts it just above, and the start goes to the grid.
TEST(ChunkLayout, AnOverlapEndAtExactlyTheSpeechRatioOfTheMedianKeepsTheQuietStart) {
    ASSERT_EQ(0.8f * 1.25f, 1.0f);
    struct Case {
        const char* name;
        float sampleAtTheOverlapEnd;
        ChunkProcessor::ChunkStartDecision second;
    };
    for (const Case& c : {Case{"exactly 0.8 of the median", 1.0f, {192000, true}},
                          Case{"just above", 1.5f, {207360, false}}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> audio(500000);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = i % 4 == 0 ? 2.0f : i % 4 == 1 ? 1.0f : 0.0f;
        std::fill(audio.begin() + 190720, audio.begin() + 193280, 0.0f);
        std::fill(audio.begin() + 422400, audio.begin() + 424960, 1.0f);
        audio[423680] = c.sampleAtTheOverlapEnd;
        const Starts starts = over(audio).silenceAlignedChunkStarts(239360, 207360, true);
        ASSERT_GE(starts.size(), 2u);
        EXPECT_EQ(starts[1], c.second);
    }
}

// The narrow search, after the wide one found nothing quiet enough, moves the start only to a
// boundary whose energy is at most 0.35 of its own median. Samples 2, 1, 0, 0 repeated give every
// window an energy of 1.25; a dip around the boundary two frames before the target (204,800)
// gives 0.25 (0.2 of the median) with samples 1, 0, 0, 0 and 0.5 (0.4) with 1, 1, 0, 0.
TEST(ChunkLayout, TheNarrowSearchTakesADipOnlyAtMost035OfItsMedian) {
    struct Case {
        const char* name;
        float second;
        std::int64_t start;
    };
    for (const Case& c : {Case{"0.2 of the median", 0.0f, 204800}, Case{"0.4 of the median", 1.0f, 207360}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> audio(500000);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = i % 4 == 0 ? 2.0f : i % 4 == 1 ? 1.0f : 0.0f;
        for (std::size_t i = 204800 - 1280; i < 204800 + 1280; ++i)
            audio[i] = i % 4 == 0 ? 1.0f : i % 4 == 1 ? c.second : 0.0f;
        const Starts starts = over(audio).silenceAlignedChunkStarts(239360, 207360, false);
        ASSERT_GE(starts.size(), 2u);
        EXPECT_EQ(starts[1], (ChunkProcessor::ChunkStartDecision{c.start, false}));
    }
}

TEST(ChunkLayout, SpeechEndIsTheEndOfTheLastAudibleBlock) {
    auto speechThenSilence = noise(320000);
    speechThenSilence.resize(480000, 0.0f);
    EXPECT_EQ(over(speechThenSilence).speechEndSamples(), 320000);
    EXPECT_EQ(over(std::vector<float>(480000)).speechEndSamples(), 480000);
    auto loudLast = std::vector<float>(100000);
    loudLast[99990] = 1.0f;
    EXPECT_EQ(over(loudLast).speechEndSamples(), 100000);
    EXPECT_EQ(over({}).speechEndSamples(), 0);
    // Speech in the first ten blocks and a faint last block: at an RMS of 0.0006 it is speech, at
    // 0.0004 it is not.
    for (const auto& [level, end] : {std::pair{0.0006f, 128000}, std::pair{0.0004f, 12800}}) {
        auto faint = noise(12800);
        faint.resize(128000, 0.0f);
        std::fill(faint.end() - 1280, faint.end(), level);
        EXPECT_EQ(over(faint).speechEndSamples(), end) << level;
    }
}

TEST(ChunkLayout, ReadErrorsOfTheSourcePassThrough) {
    ChunkProcessor p = ChunkProcessor::standard(std::make_shared<FailingSource>());
    EXPECT_EQ(p.totalSamples, 500000);
    EXPECT_THROW(p.silenceAlignedChunkStarts(239360, 207360, false), std::runtime_error);
    EXPECT_THROW(p.speechEndSamples(), std::runtime_error);
    EXPECT_EQ(p.regularChunkStarts(206080).size(), 3u);  // reads nothing
}

}  // namespace
}  // namespace ostrel
