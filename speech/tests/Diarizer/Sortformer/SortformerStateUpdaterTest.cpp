#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "speech/Diarizer/Sortformer/SortformerError.hpp"
#include "speech/Diarizer/Sortformer/SortformerStateUpdater.hpp"

using namespace ostrel;

namespace {

constexpr std::int64_t S = 4, D = 512;

// n chunk frames of embeddings whose first value is the frame number plus `base`.
std::vector<float> embeddings(std::int64_t n, float base = 0) {
    std::vector<float> e(static_cast<std::size_t>(n * D), 0.0f);
    for (std::int64_t t = 0; t < n; ++t) e[t * D] = base + static_cast<float>(t);
    return e;
}

// Probabilities for `rows` frames: speaker (frame % 2) active at 0.9, the others at 0.05.
std::vector<float> predictions(std::int64_t rows) {
    std::vector<float> p(static_cast<std::size_t>(rows * S), 0.05f);
    for (std::int64_t t = 0; t < rows; ++t) p[t * S + (t % 2)] = 0.9f;
    return p;
}

// Frames whose embedding starts with one of these numbers are the only ones of speaker 3.
bool rareSpeaker(float id) { return id == 3.0f || id == 203.0f || id == 502.0f; }

// A stand-in for the network's probabilities over one update's frames, the cache first, then
// the FIFO, then the chunk: each frame's speaker follows from its embedding's first value
// (speaker 3 for the rare frames, otherwise speaker 0 or 1 by parity) at 0.9, the others at
// 0.05. So the probabilities of the cache rows come from what the cache holds.
std::vector<float> standInPredictions(const SortformerStreamingState& state, const std::vector<float>& chunk) {
    std::vector<float> p;
    auto add = [&](const std::vector<float>& embs, std::int64_t rows) {
        for (std::int64_t t = 0; t < rows; ++t) {
            const float id = embs[static_cast<std::size_t>(t * D)];
            const int speaker = rareSpeaker(id) ? 3 : static_cast<int>(id) % 2;
            for (int s = 0; s < S; ++s) p.push_back(s == speaker ? 0.9f : 0.05f);
        }
    };
    add(state.spkcache, state.spkcacheLength);
    add(state.fifo, state.fifoLength);
    add(chunk, static_cast<std::int64_t>(chunk.size()) / D);
    return p;
}

}  // namespace

TEST(SortformerStateUpdater, AResultWithoutSpeakersCountsNoFrames) {
    StreamingUpdateResult r;
    r.confirmed.assign(8, 0.5f);
    r.tentative.assign(4, 0.5f);
    EXPECT_EQ(r.numSpeakers, 0);
    EXPECT_EQ(r.confirmedFrameCount(), 0);
    EXPECT_EQ(r.tentativeFrameCount(), 0);
    r.numSpeakers = 4;
    EXPECT_EQ(r.confirmedFrameCount(), 2);
    EXPECT_EQ(r.tentativeFrameCount(), 1);
}

TEST(SortformerStateUpdater, FirstUpdateSplitsCoreAndRightContext) {
    SortformerStateUpdater u(SortformerConfig::defaultConfig());
    SortformerStreamingState state(u.config());
    auto preds = predictions(13);
    const auto r = u.streamingUpdate(state, embeddings(13), preds, 0, 7);
    EXPECT_EQ(r.confirmedFrameCount(), 6);
    EXPECT_EQ(r.tentativeFrameCount(), 7);
    EXPECT_EQ(r.confirmed, std::vector<float>(preds.begin(), preds.begin() + 24));
    EXPECT_EQ(r.tentative, std::vector<float>(preds.begin() + 24, preds.end()));
    EXPECT_EQ(state.fifoLength, 6);
    ASSERT_TRUE(state.fifoPreds);
    EXPECT_EQ(state.fifoPreds->size(), 24u);
    EXPECT_EQ(state.fifo.size(), 6u * D);
}

TEST(SortformerStateUpdater, ShortagesAreRefusedWithoutChangingTheState) {
    SortformerStateUpdater u(SortformerConfig::defaultConfig());
    SortformerStreamingState state(u.config());
    u.streamingUpdate(state, embeddings(13), predictions(13), 0, 7);
    const auto before = state;
    struct Case {
        std::int64_t predRows;
        int shortBy;
        const char* prefix;
    } cases[] = {
        {6 + 14, 1, "Insufficient preds length: Not enough predictions for tentative predictions in streaming update: 80 > 79"},
        {13, 1, "Insufficient preds length: Not enough predictions for chunk in streaming update: 52 > 51"},
        {6, 1, "Insufficient preds length: Not enough predictions for FIFO in streaming update: 24 > 23"},
    };
    for (const auto& c : cases) {
        auto preds = predictions(c.predRows);
        preds.resize(preds.size() - static_cast<std::size_t>(c.shortBy));
        try {
            u.streamingUpdate(state, embeddings(14), preds, 1, 7);
            FAIL() << c.prefix;
        } catch (const SortformerError& e) {
            EXPECT_STREQ(e.what(), c.prefix);
            EXPECT_EQ(e.errorCase(), SortformerErrorCase::insufficientPredsLength);
        }
        EXPECT_EQ(state.fifoPreds, before.fifoPreds);
        EXPECT_EQ(state.fifo, before.fifo);
        EXPECT_EQ(state.fifoLength, before.fifoLength);
    }
}

TEST(SortformerStateUpdater, FifoPopsIntoTheCacheAtTheUpdatePeriod) {
    SortformerStateUpdater u(SortformerConfig::defaultConfig());
    SortformerStreamingState state(u.config());
    u.streamingUpdate(state, embeddings(13), predictions(13), 0, 7);
    for (int k = 1; k < 7; ++k) {
        u.streamingUpdate(state, embeddings(14, 100.0f * k), predictions(state.fifoLength + 14), 1, 7);
        if (k < 6) {
            EXPECT_EQ(state.spkcacheLength, 0) << k;
        }
    }
    // 7 chunks of 6 frames: the FIFO reached 42, popped 31 and kept 11.
    EXPECT_EQ(state.fifoLength, 11);
    EXPECT_EQ(state.spkcacheLength, 31);
    EXPECT_FALSE(state.spkcachePreds);
    EXPECT_EQ(state.fifo.size(), 11u * D);
    EXPECT_EQ(state.fifoPreds->size(), 11u * S);
    // The oldest frames moved first: the cache starts with the first chunk's core.
    EXPECT_EQ(state.spkcache[0], 0.0f);
    EXPECT_EQ(state.spkcache[5 * D], 5.0f);
    EXPECT_EQ(state.spkcache[6 * D], 101.0f);
}

// Until the cache first overflows its probabilities are not kept; the first compression takes
// those of the cache rows from the latest run. Speaker 3 spoke only in three frames early in
// the stream, long moved into the cache: the compressed cache keeps them and their probabilities.
TEST(SortformerStateUpdater, TheFirstCompressionScoresTheCacheByTheLatestRunsProbabilities) {
    SortformerStateUpdater u(SortformerConfig::defaultConfig());
    SortformerStreamingState state(u.config());
    auto chunk = embeddings(13, 1.0f);  // frames 1 to 6, then the right context
    u.streamingUpdate(state, chunk, standInPredictions(state, chunk), 0, 7);
    std::int64_t cacheBefore = 0;
    for (int k = 1; k < 100 && !state.spkcachePreds; ++k) {
        cacheBefore = state.spkcacheLength;
        chunk = embeddings(14, 100.0f * k);  // frames 100 k + 1 to 100 k + 6
        u.streamingUpdate(state, chunk, standInPredictions(state, chunk), 1, 7);
    }
    ASSERT_TRUE(state.spkcachePreds);
    EXPECT_EQ(cacheBefore, 186);  // six pops of 31 frames, the seventh overflowed 188
    ASSERT_EQ(state.spkcacheLength, 188);
    ASSERT_EQ(state.spkcachePreds->size(), 188u * S);
    std::vector<float> kept;
    for (std::int64_t j = 0; j < 188; ++j) {
        const float id = state.spkcache[static_cast<std::size_t>(j * D)];
        if (!rareSpeaker(id)) continue;
        kept.push_back(id);
        const std::vector<float> row(state.spkcachePreds->begin() + j * S, state.spkcachePreds->begin() + (j + 1) * S);
        EXPECT_EQ(row, (std::vector<float>{0.05f, 0.05f, 0.05f, 0.9f})) << "frame " << id;
    }
    EXPECT_EQ(kept, (std::vector<float>{3.0f, 203.0f, 502.0f}));
    // Both frequent speakers keep frames from the start of the stream too.
    std::size_t early = 0;
    for (std::int64_t j = 0; j < 188; ++j) early += state.spkcache[static_cast<std::size_t>(j * D)] < 1000.0f;
    EXPECT_GE(early, 20u);
}

// The cache is compressed only once it holds more rows than its length: a cache of 186 rows
// filled exactly by six pops of 31 stays as it came, in stream order, without probabilities;
// the seventh pop (217 rows) compresses it to 186.
TEST(SortformerStateUpdater, ACacheFilledExactlyToItsLengthIsNotCompressed) {
    const auto config = SortformerConfig::make(ModelNames::Sortformer::Variant::fastV2_1,
                                               ModelNames::Sortformer::ModelPrecision::fp16, 6, 1, 7, 40, 186, 31, 0.2f, 3,
                                               0.25f, 0.05f, 0.75f, 1.5f, 0.5f, false);
    ASSERT_EQ(config.spkcacheLen, 186);
    SortformerStateUpdater u(config);
    SortformerStreamingState state(config);
    auto chunk = embeddings(13, 1.0f);
    u.streamingUpdate(state, chunk, standInPredictions(state, chunk), 0, 7);
    int k = 1;
    auto next = [&] {
        chunk = embeddings(14, 100.0f * static_cast<float>(k++));
        u.streamingUpdate(state, chunk, standInPredictions(state, chunk), 1, 7);
    };
    while (state.spkcacheLength < 186 && k < 100) next();
    ASSERT_EQ(state.spkcacheLength, 186);
    EXPECT_FALSE(state.spkcachePreds);
    for (std::int64_t r = 0; r < 186; ++r)  // row r is frame 100 (r / 6) + r % 6 + 1
        ASSERT_EQ(state.spkcache[static_cast<std::size_t>(r * D)], static_cast<float>(100 * (r / 6) + r % 6 + 1)) << r;
    while (state.spkcacheLength == 186 && !state.spkcachePreds && k < 100) next();
    ASSERT_TRUE(state.spkcachePreds);
    EXPECT_EQ(state.spkcacheLength, 186);
    EXPECT_EQ(state.spkcachePreds->size(), 186u * S);
    EXPECT_EQ(state.spkcache.size(), 186u * D);
}

TEST(SortformerStateUpdater, SilenceProfileCountsFramesBelowTheThreshold) {
    SortformerStateUpdater u(SortformerConfig::defaultConfig());
    SortformerStreamingState state(u.config());
    std::vector<float> embs(2 * D, 0.0f);
    embs[0] = 2.0f;
    embs[D] = 4.0f;
    const std::vector<float> preds = {0.19f, 0, 0, 0, 0.1f, 0.05f, 0.05f, 0.0f};  // sums 0.19 and 0.2
    u.updateSilenceProfile(state, embs.data(), embs.size(), preds.data(), preds.size(), 2);
    EXPECT_EQ(state.silenceFrameCount, 1);
    EXPECT_FLOAT_EQ(state.meanSilenceEmbedding[0], 2.0f);
}

TEST(SortformerStateUpdater, CompressionKeepsEachSpeakersBestFramesAndSilenceRows) {
    const auto config = SortformerConfig::defaultConfig();
    SortformerStateUpdater u(config);
    SortformerStreamingState state(config);
    const std::int64_t L = 219;
    state.spkcacheLength = L;
    state.spkcache = embeddings(L, 1.0f);
    std::vector<float> preds(static_cast<std::size_t>(L * S), 0.0f);
    for (std::int64_t t = 0; t < L; ++t) preds[t * S + (t % 3 == 0 ? 0 : 1)] = 0.8f + 0.001f * static_cast<float>(t % 50);
    state.spkcachePreds = preds;
    state.meanSilenceEmbedding.assign(D, -7.0f);
    u.compressSpkcache(state);
    ASSERT_EQ(state.spkcacheLength, 188);
    ASSERT_EQ(state.spkcache.size(), 188u * D);
    ASSERT_EQ(state.spkcachePreds->size(), 188u * S);
    // Blocks per speaker in order, each ending with three silence rows. Speakers 2 and 3 never
    // speak, so their blocks are their silence rows alone.
    std::int64_t silenceRows = 0, lastFrame = -1;
    std::vector<std::int64_t> silenceAt;
    for (std::int64_t j = 0; j < 188; ++j) {
        const float first = state.spkcache[j * D];
        if (first == -7.0f) {
            ++silenceRows;
            silenceAt.push_back(j);
            for (std::int64_t s = 0; s < S; ++s) EXPECT_EQ((*state.spkcachePreds)[j * S + s], 0.0f);
            lastFrame = -1;
            continue;
        }
        const auto frame = static_cast<std::int64_t>(first - 1.0f);
        EXPECT_GT(frame, lastFrame) << "frames of a block stay in time order";
        lastFrame = frame;
    }
    // Twelve silence rows: three after each of the four speakers' blocks.
    EXPECT_EQ(silenceRows, 12);
    for (std::int64_t j = 182; j < 188; ++j) EXPECT_EQ(state.spkcache[j * D], -7.0f) << j;
    // The first block belongs to speaker 0 and is followed by its three silence rows.
    EXPECT_EQ(static_cast<std::int64_t>(state.spkcache[0] - 1.0f) % 3, 0);
    ASSERT_GE(silenceAt.size(), 3u);
    EXPECT_EQ(silenceAt[1], silenceAt[0] + 1);
    EXPECT_EQ(silenceAt[2], silenceAt[0] + 2);
}

TEST(SortformerStateUpdater, TheSeventhPopCompressesA219RowCacheTo188) {
    const auto config = SortformerConfig::defaultConfig();
    SortformerStateUpdater u(config);
    SortformerStreamingState state(config);
    u.streamingUpdate(state, embeddings(13), predictions(13), 0, 7);
    std::vector<std::int64_t> cacheLengths;
    for (int k = 1; k < 60; ++k) {
        u.streamingUpdate(state, embeddings(14, 1000.0f * k), predictions(state.spkcacheLength + state.fifoLength + 14), 1, 7);
        cacheLengths.push_back(state.spkcacheLength);
    }
    EXPECT_NE(std::find(cacheLengths.begin(), cacheLengths.end(), 186), cacheLengths.end());
    EXPECT_EQ(cacheLengths.back(), 188);
    ASSERT_TRUE(state.spkcachePreds);
    EXPECT_EQ(state.spkcachePreds->size(), 188u * S);
    EXPECT_EQ(state.spkcache.size(), 188u * D);
}

TEST(SortformerStateUpdater, TopKTiesKeepTheLowerSpeakerAndTheEarlierFrame) {
    auto config = SortformerConfig::defaultConfig();
    SortformerStateUpdater u(config);
    // 5 frames (the last 3 are silence placeholders), 4 speakers, all scores equal.
    std::vector<float> scores(5 * S, 1.0f);
    const auto r = u.getTopKIndices(scores, 5, 3);
    // Speaker 0's frames 0, 1, 2 win; frame 2 is a placeholder and disabled.
    EXPECT_EQ(r.indices, (std::vector<std::int64_t>{0, 1, 0}));
    EXPECT_EQ(r.isDisabled, (std::vector<bool>{false, false, true}));
    // A -inf candidate leaves its slot unfilled.
    std::vector<float> low(5 * S, -std::numeric_limits<float>::infinity());
    low[0 * S + 1] = 2.0f;
    const auto r2 = u.getTopKIndices(low, 5, 2);
    EXPECT_EQ(r2.indices, (std::vector<std::int64_t>{0, 0}));
    EXPECT_EQ(r2.isDisabled, (std::vector<bool>{false, true}));
    EXPECT_TRUE(u.getTopKIndices(scores, 5, 0).indices.empty());
}

TEST(SortformerStateUpdater, ScoresAndSigmoid) {
    SortformerStateUpdater u(SortformerConfig::defaultConfig());
    EXPECT_EQ(SortformerStateUpdater::applySigmoid({0.0f}), std::vector<float>{0.5f});
    EXPECT_TRUE(SortformerStateUpdater::applySigmoid({}).empty());
    const std::vector<float> p = {0.9f, 0.1f, 0.0f, 0.5f};
    const auto s = u.getLogPredScores(p, 1);
    const float common = std::log(1 - 0.75f) + std::log(1 - 0.1f) + std::log(1.0f) + std::log(1 - 0.5f);
    EXPECT_NEAR(s[0], std::log(0.9f) - std::log(0.25f) + std::log(2.0f) + common, 1e-5);
    EXPECT_NEAR(s[2], std::log(0.25f) - std::log(1.0f) + std::log(2.0f) + common, 1e-5);
    EXPECT_NEAR(s[1], std::log(0.25f) - std::log(0.9f) + std::log(2.0f) + common, 1e-5);
    auto scores = s;
    u.disableLowScores(p, scores, 1, 1);
    EXPECT_EQ(scores[1], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(scores[3], -std::numeric_limits<float>::infinity());  // 0.5 is not above 0.5
}

// One-frame chunks: the FIFO holds a single frame when the second run comes back, and that
// frame's probabilities are the second run's, as for a FIFO of many frames.
TEST(SortformerStateUpdater, AFifoOfOneFrameTakesTheLatestRunsProbabilities) {
    const auto config = SortformerConfig::make(std::nullopt, ModelNames::Sortformer::ModelPrecision::fp16, 1, 0, 0, 3, 188,
                                               1, 0.2f, 3, 0.25f, 0.05f, 0.75f, 1.5f, 0.5f, false);
    SortformerStateUpdater u(config);
    SortformerStreamingState state(config);
    u.streamingUpdate(state, embeddings(1), {0.9f, 0.05f, 0.05f, 0.05f}, 0, 0);
    ASSERT_EQ(state.fifoLength, 1);
    const std::vector<float> second = {0.3f, 0.6f, 0.1f, 0.0f,  // the FIFO's frame, judged again
                                       0.2f, 0.7f, 0.0f, 0.1f};  // the new frame
    u.streamingUpdate(state, embeddings(1, 10.0f), second, 0, 0);
    EXPECT_EQ(state.fifoLength, 2);
    EXPECT_EQ(state.fifoPreds, second);
    const std::vector<float> third = {0.25f, 0.5f, 0.0f, 0.0f, 0.1f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.95f, 0.0f};
    u.streamingUpdate(state, embeddings(1, 20.0f), third, 0, 0);
    EXPECT_EQ(state.fifoLength, 3);
    EXPECT_EQ(state.fifoPreds, third);
}

TEST(SortformerStateUpdater, AChunkShorterThanItsContextsAndAMismatchedCacheAreRefused) {
    SortformerStateUpdater u(SortformerConfig::defaultConfig());
    SortformerStreamingState state(u.config());
    u.streamingUpdate(state, embeddings(13), predictions(13), 0, 7);
    const auto before = state;
    // Seven frames cannot hold one left and seven right context frames.
    try {
        u.streamingUpdate(state, embeddings(7), predictions(6 + 7), 1, 7);
        FAIL() << "a chunk without a core was taken";
    } catch (const SortformerError& e) {
        EXPECT_EQ(e.errorCase(), SortformerErrorCase::insufficientChunkLength);
        EXPECT_STREQ(e.what(), "Insufficient chunk length: Not enough chunk embeddings for streaming update: 4096 > 3584");
    }
    EXPECT_EQ(state.fifo, before.fifo);
    EXPECT_EQ(state.fifoPreds, before.fifoPreds);
    EXPECT_EQ(state.fifoLength, before.fifoLength);
    // With the cache holding frames and the FIFO none, no FIFO predictions are needed: the
    // shortage named is the chunk's.
    SortformerStreamingState cacheOnly(u.config());
    cacheOnly.spkcacheLength = 2;
    cacheOnly.spkcache = embeddings(2);
    try {
        u.streamingUpdate(cacheOnly, embeddings(14), std::vector<float>(7, 0.5f), 1, 7);
        FAIL() << "seven predictions were taken for a chunk";
    } catch (const SortformerError& e) {
        EXPECT_STREQ(e.what(), "Insufficient preds length: Not enough predictions for chunk in streaming update: 36 > 7");
    }
    EXPECT_EQ(cacheOnly.fifoLength, 0);
    EXPECT_FALSE(cacheOnly.fifoPreds);

    // A cache whose rows, probabilities or silence profile disagree in size is not compressed.
    SortformerStreamingState full(u.config());
    full.spkcacheLength = 200;
    full.spkcache = embeddings(200);
    full.spkcachePreds = predictions(200);
    SortformerStreamingState shortPreds = full, shortCache = full, noProfile = full;
    shortPreds.spkcachePreds->resize(199 * S);
    shortCache.spkcache.resize(199 * D);
    noProfile.meanSilenceEmbedding.clear();
    for (auto* s : {&shortPreds, &shortCache, &noProfile}) {
        const auto kept = *s;
        try {
            u.compressSpkcache(*s);
            FAIL() << "a mismatched cache was compressed";
        } catch (const SortformerError& e) {
            EXPECT_EQ(e.errorCase(), SortformerErrorCase::invalidState);
            EXPECT_STREQ(e.what(), "Invalid state: speaker cache does not match its predictions");
        }
        EXPECT_EQ(s->spkcache, kept.spkcache);
        EXPECT_EQ(s->spkcacheLength, 200);
    }
    u.compressSpkcache(full);
    EXPECT_EQ(full.spkcacheLength, 188);
    EXPECT_EQ(full.spkcache.size(), 188u * D);
}
