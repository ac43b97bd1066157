#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "speech/Diarizer/Sortformer/SortformerStateUpdater.hpp"
#include "speech/ModelNames.hpp"

// Which frames a compressed speaker cache keeps: the log-odds score of every frame and speaker,
// the bonus of the newest frames, the strong and weak boosts of each speaker's best frames and
// the global top-k over speakers and frames with silence placeholders.

using namespace ostrel;

namespace {

constexpr std::int64_t kSpk = 4, kDim = 512;
constexpr float kSelectionSilence = -7.0f;

// A cache of L rows whose first value is 1 + the row's frame number.
SortformerStreamingState selectionCacheOf(const SortformerConfig& config, const std::vector<float>& preds) {
    SortformerStreamingState state(config);
    const auto L = static_cast<std::int64_t>(preds.size()) / kSpk;
    state.spkcacheLength = L;
    state.spkcache.assign(static_cast<std::size_t>(L * kDim), 0.0f);
    for (std::int64_t t = 0; t < L; ++t) state.spkcache[static_cast<std::size_t>(t * kDim)] = 1.0f + static_cast<float>(t);
    state.spkcachePreds = preds;
    state.meanSilenceEmbedding.assign(kDim, kSelectionSilence);
    return state;
}

// The frame each kept row came from, -1 for a silence row.
std::vector<std::int64_t> selectionKeptFrames(const SortformerStreamingState& state) {
    std::vector<std::int64_t> out;
    for (std::int64_t j = 0; j < state.spkcacheLength; ++j) {
        const float first = state.spkcache[static_cast<std::size_t>(j * kDim)];
        out.push_back(first == kSelectionSilence ? -1 : static_cast<std::int64_t>(first) - 1);
    }
    return out;
}

// The selection worked out plainly, with full sorts, from the configuration's thresholds.
std::vector<std::int64_t> selectionByReference(const SortformerConfig& c, const std::vector<float>& p) {
    const auto L = static_cast<std::int64_t>(p.size()) / kSpk;
    const std::int64_t cap = c.spkcacheLen, sil = c.spkcacheSilFramesPerSpk;
    const std::int64_t q = cap / kSpk - sil;
    const auto strongK = static_cast<std::int64_t>(c.strongBoostRate * static_cast<float>(q));
    const auto weakK = static_cast<std::int64_t>(c.weakBoostRate * static_cast<float>(q));
    const auto minPos = static_cast<std::int64_t>(c.minPosScoresRate * static_cast<float>(q));
    const float th = c.predScoreThreshold, inf = std::numeric_limits<float>::infinity();
    std::vector<std::vector<float>> score(static_cast<std::size_t>(kSpk), std::vector<float>(static_cast<std::size_t>(L + sil), inf));
    for (std::int64_t t = 0; t < L; ++t) {
        float common = 0;
        for (std::int64_t k = 0; k < kSpk; ++k) common += std::log(1 - std::min(p[t * kSpk + k], 1 - th));
        for (std::int64_t s = 0; s < kSpk; ++s) {
            const float x = p[t * kSpk + s];
            score[s][t] = std::log(std::max(x, th)) - std::log(1 - std::min(x, 1 - th)) + std::log(2.0f) + common;
        }
    }
    for (std::int64_t s = 0; s < kSpk; ++s) {
        std::int64_t positives = 0;
        for (std::int64_t t = 0; t < L; ++t) positives += p[t * kSpk + s] > 0.5f && score[s][t] > 0;
        for (std::int64_t t = 0; t < L; ++t) {
            if (p[t * kSpk + s] <= 0.5f || (score[s][t] <= 0 && positives >= minPos)) score[s][t] = -inf;
            if (t >= cap) score[s][t] += c.scoresBoostLatest;
        }
        for (auto [k, boost] : {std::pair{strongK, 2 * std::log(2.0f)}, std::pair{weakK, std::log(2.0f)}}) {
            std::vector<std::int64_t> frames;
            for (std::int64_t t = 0; t < L; ++t)
                if (score[s][t] != -inf) frames.push_back(t);
            std::stable_sort(frames.begin(), frames.end(), [&](auto a, auto b) { return score[s][a] > score[s][b]; });
            frames.resize(static_cast<std::size_t>(std::min<std::int64_t>(k, static_cast<std::int64_t>(frames.size()))));
            for (auto t : frames) score[s][t] += boost;
        }
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> candidates;  // (speaker, frame), in flat-index order
    for (std::int64_t s = 0; s < kSpk; ++s)
        for (std::int64_t t = 0; t < L + sil; ++t) candidates.push_back({s, t});
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](auto a, auto b) { return score[a.first][a.second] > score[b.first][b.second]; });
    candidates.resize(static_cast<std::size_t>(cap));
    std::vector<std::int64_t> flat;
    for (auto [s, t] : candidates) flat.push_back(score[s][t] == -inf ? std::numeric_limits<std::int64_t>::max() : s * (L + sil) + t);
    std::sort(flat.begin(), flat.end());
    std::vector<std::int64_t> frames;
    for (auto f : flat) {
        const std::int64_t t = f == std::numeric_limits<std::int64_t>::max() ? -1 : f % (L + sil);
        frames.push_back(t < 0 || t >= L ? -1 : t);
    }
    return frames;
}

}  // namespace

TEST(SortformerCacheSelection, TheNewestFramesWinTiesThroughTheirBonus) {
    // One speaker at 0.8 in all 219 frames, the others silent. Frames 0-32 get both boosts,
    // 33-65 the weak one, 188-218 the 0.05 bonus of the newest frames; the other frames tie, and
    // the earliest of them fill what is left: 176 rows besides the 12 silence placeholders.
    const auto config = SortformerConfig::defaultConfig();
    std::vector<float> preds(219 * kSpk, 0.0f);
    for (std::int64_t t = 0; t < 219; ++t) preds[t * kSpk] = 0.8f;
    auto state = selectionCacheOf(config, preds);
    SortformerStateUpdater(config).compressSpkcache(state);
    std::vector<std::int64_t> expected;
    for (std::int64_t t = 0; t <= 144; ++t) expected.push_back(t);
    for (std::int64_t t = 188; t <= 218; ++t) expected.push_back(t);
    expected.insert(expected.end(), 12, -1);
    EXPECT_EQ(selectionKeptFrames(state), expected);
    // The kept rows carry their probabilities; the silence rows none.
    EXPECT_EQ((*state.spkcachePreds)[175 * kSpk], 0.8f);
    EXPECT_EQ((*state.spkcachePreds)[176 * kSpk], 0.0f);
}

TEST(SortformerCacheSelection, TheStrongBoostKeepsAQuietSpeakersBestFrames) {
    // Speaker 0 speaks in frames 0-32 at 0.8 while speakers 2 and 3 sit at 0.5 (a score of
    // ln 1.6 + 2 ln 0.5, about -0.92), speaker 1 in frames 33-218 at 0.9 (ln 1.8, about 0.59,
    // some 2.17 ln 2 higher). All 33 frames of speaker 0 are its strong-boost quota, so they
    // gain 2 ln 2 + ln 2 and rank above speaker 1's unboosted frames; with half the strong
    // boost, or half the quota, they (or half of them) would rank below and be dropped.
    // Speaker 1 keeps its 33 strong and 33 weak frames (33-98), its 31 newest (188-218, the
    // 0.05 bonus) and, of its tied rest, the 46 earliest (99-144).
    const auto config = SortformerConfig::defaultConfig();
    std::vector<float> preds(219 * kSpk, 0.0f);
    for (std::int64_t t = 0; t < 219; ++t) {
        if (t < 33) {
            preds[t * kSpk] = 0.8f;
            preds[t * kSpk + 2] = preds[t * kSpk + 3] = 0.5f;
        } else {
            preds[t * kSpk + 1] = 0.9f;
        }
    }
    auto state = selectionCacheOf(config, preds);
    SortformerStateUpdater(config).compressSpkcache(state);
    std::vector<std::int64_t> expected;
    for (std::int64_t t = 0; t <= 32; ++t) expected.push_back(t);
    expected.insert(expected.end(), 3, -1);
    for (std::int64_t t = 33; t <= 144; ++t) expected.push_back(t);
    for (std::int64_t t = 188; t <= 218; ++t) expected.push_back(t);
    expected.insert(expected.end(), 9, -1);
    EXPECT_EQ(selectionKeptFrames(state), expected);
    EXPECT_EQ(selectionKeptFrames(state), selectionByReference(config, preds));
}

TEST(SortformerCacheSelection, TheStrongBoostIsTwiceTheWeakOne) {
    // Speaker 0 at 0.6 in frames 0-32, the others at 0.45 there (a score of ln 1.2 + 3 ln 0.55,
    // about -1.61); speaker 1 at 0.9 in frames 33-218 (ln 1.8, about 0.59). Speaker 0's frames
    // get both boosts, 3 ln 2, and still rank below speaker 1's unboosted frames, so none is kept;
    // a strong boost of 2.5 ln 2 would lift them above.
    const auto config = SortformerConfig::defaultConfig();
    std::vector<float> preds(219 * kSpk, 0.0f);
    for (std::int64_t t = 0; t < 219; ++t) {
        if (t < 33) {
            preds[t * kSpk] = 0.6f;
            preds[t * kSpk + 1] = preds[t * kSpk + 2] = preds[t * kSpk + 3] = 0.45f;
        } else {
            preds[t * kSpk + 1] = 0.9f;
        }
    }
    auto state = selectionCacheOf(config, preds);
    SortformerStateUpdater(config).compressSpkcache(state);
    const auto kept = selectionKeptFrames(state);
    for (std::int64_t t : kept) EXPECT_TRUE(t < 0 || t >= 33) << "frame " << t << " of the quiet speaker was kept";
    EXPECT_EQ(kept, selectionByReference(config, preds));
}

TEST(SortformerCacheSelection, RandomCachesKeepTheReferenceSelection) {
    struct Case {
        std::uint32_t seed;
        std::int64_t rows;
        int speakers;
    } cases[] = {{1, 219, 2}, {2, 219, 3}, {3, 219, 4}, {4, 200, 3}, {5, 250, 2}};
    const auto config = SortformerConfig::defaultConfig();
    for (const auto& c : cases) {
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<float> active(0.5f, 1.0f), quiet(0.0f, 0.3f);
        std::uniform_int_distribution<int> who(0, c.speakers);  // c.speakers: a silent frame
        std::vector<float> preds(static_cast<std::size_t>(c.rows * kSpk));
        for (std::int64_t t = 0; t < c.rows; ++t) {
            const int speaker = who(random);
            for (std::int64_t s = 0; s < kSpk; ++s) preds[t * kSpk + s] = s == speaker ? active(random) : quiet(random);
        }
        auto state = selectionCacheOf(config, preds);
        SortformerStateUpdater(config).compressSpkcache(state);
        EXPECT_EQ(selectionKeptFrames(state), selectionByReference(config, preds)) << c.seed;
    }
}

TEST(SortformerCacheSelection, TheSmallestCacheStillGivesEachSpeakersBestFrameTheWeakBoost) {
    // 16 rows for four speakers with three silence rows each: a quota of one frame, which only the
    // weak boost reaches (1.5 x 1 frames; 0.75 x 1 rounds to none).
    const auto config = SortformerConfig::make(std::nullopt, ModelNames::Sortformer::ModelPrecision::fp16, 6, 1, 7, 40, 16,
                                               31, 0.2f, 3, 0.25f, 0.05f, 0.75f, 1.5f, 0.5f, false);
    ASSERT_EQ(config.spkcacheLen, 16);
    for (std::uint32_t seed : {11u, 12u, 13u}) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> active(0.5f, 1.0f), quiet(0.0f, 0.3f);
        std::uniform_int_distribution<int> who(0, 3);
        std::vector<float> preds(40 * kSpk);
        for (std::int64_t t = 0; t < 40; ++t) {
            const int speaker = who(random);
            for (std::int64_t s = 0; s < kSpk; ++s) preds[t * kSpk + s] = s == speaker ? active(random) : quiet(random);
        }
        auto state = selectionCacheOf(config, preds);
        SortformerStateUpdater(config).compressSpkcache(state);
        EXPECT_EQ(selectionKeptFrames(state), selectionByReference(config, preds)) << seed;
    }
}

TEST(SortformerCacheSelection, ATopOfOneIsTheSingleBestFrame) {
    // Three frames and the three silence places after them; the best score is speaker 2's in
    // frame 1, a kept frame.
    const auto config = SortformerConfig::defaultConfig();
    std::vector<float> scores(6 * kSpk, -1.0f);
    scores[1 * kSpk + 2] = 5.0f;
    scores[2 * kSpk + 0] = 4.0f;
    const auto top = SortformerStateUpdater(config).getTopKIndices(scores, 6, 1);
    ASSERT_EQ(top.indices.size(), 1u);
    EXPECT_EQ(top.indices[0], 1);
    ASSERT_EQ(top.isDisabled.size(), 1u);
    EXPECT_FALSE(top.isDisabled[0]);
}

TEST(SortformerCacheSelection, BoostsGoToTheEarlierOfEqualFramesAndSkipDisabledOnes) {
    // Per speaker, the k best frames gain the boost; equal scores go to the earlier frame, and a
    // disabled (-inf) frame never counts.
    const auto config = SortformerConfig::defaultConfig();
    SortformerStateUpdater u(config);
    const float inf = std::numeric_limits<float>::infinity();
    // Frames 0-5; speaker 0: 1, -inf, 1, 1, 2, 1; speaker 1: all 0.5.
    std::vector<float> scores(6 * kSpk, -inf);
    const float s0[6] = {1, -inf, 1, 1, 2, 1};
    for (std::int64_t t = 0; t < 6; ++t) scores[t * kSpk] = s0[t], scores[t * kSpk + 1] = 0.5f;
    u.boostTopKScores(scores, 6, 3, 10.0f);
    const std::vector<float> speaker0 = {11, -inf, 11, 1, 12, 1}, speaker1 = {10.5f, 10.5f, 10.5f, 0.5f, 0.5f, 0.5f};
    for (std::int64_t t = 0; t < 6; ++t) {
        EXPECT_EQ(scores[t * kSpk], speaker0[static_cast<std::size_t>(t)]) << t;
        EXPECT_EQ(scores[t * kSpk + 1], speaker1[static_cast<std::size_t>(t)]) << t;
        EXPECT_EQ(scores[t * kSpk + 2], -inf) << t;
    }
}

TEST(SortformerCacheSelection, PresetsAndModelDefaultsBoostThreeAndSixQuartersOfTheQuota) {
    // Every published configuration boosts 0.75 x 44 = 33 frames strongly and 1.5 x 44 = 66
    // weakly per speaker and needs 22 positive frames; the reference here is worked out from
    // those rates, not from the configuration under test.
    std::vector<std::pair<std::string, SortformerConfig>> configs = {
        {"defaultConfig", SortformerConfig::defaultConfig()},
        {"preset balancedV2_1", SortformerConfig::preset(ModelNames::Sortformer::Variant::balancedV2_1)},
        {"defaultConfiguration highContextV2",
         ModelNames::Sortformer::defaultConfiguration(ModelNames::Sortformer::Variant::highContextV2)},
    };
    for (const auto& [label, config] : configs) {
        auto reference = config;
        reference.strongBoostRate = 0.75f;
        reference.weakBoostRate = 1.5f;
        reference.minPosScoresRate = 0.5f;
        for (std::uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
            std::mt19937 random(seed);
            std::uniform_real_distribution<float> active(0.5f, 1.0f), quiet(0.0f, 0.3f);
            std::uniform_int_distribution<int> who(0, 2);  // 2: a silent frame
            std::vector<float> preds(static_cast<std::size_t>(230 * kSpk));
            for (std::int64_t t = 0; t < 230; ++t) {
                const int speaker = who(random);
                for (std::int64_t s = 0; s < kSpk; ++s) preds[t * kSpk + s] = s == speaker ? active(random) : quiet(random);
            }
            auto state = selectionCacheOf(config, preds);
            SortformerStateUpdater(config).compressSpkcache(state);
            EXPECT_EQ(selectionKeptFrames(state), selectionByReference(reference, preds)) << label << " seed " << seed;
        }
    }
}

TEST(SortformerCacheSelection, TheBoostQuotasOfThePublishedConfigurations) {
    // Speaker 0 talks quietly (0.8 beside two voices at 0.5, a score near -0.92) for the first
    // frames, speaker 1 (0.9 beside a voice at 0.5, near -0.11) for the rest of 220 frames.
    // With 41 quiet frames, the strong quota of 33 lifts only the first 33 of them above all of
    // speaker 1's. With 90, and a third faint voice (0.3) lowering speaker 1 to near -0.46,
    // speaker 0's weakly boosted frames (-0.23) outrank speaker 1's plain ones: the weak quota
    // of 66 decides how many of them stay.
    const auto build = [](std::int64_t quiet) {
        std::vector<float> preds(220 * kSpk, 0.0f);
        for (std::int64_t t = 0; t < 220; ++t) {
            if (t < quiet) {
                preds[t * kSpk] = 0.8f;
                preds[t * kSpk + 2] = preds[t * kSpk + 3] = 0.5f;
            } else {
                preds[t * kSpk + 1] = 0.9f;
                preds[t * kSpk + 2] = 0.5f;
                if (quiet > 41) preds[t * kSpk + 3] = 0.3f;
            }
        }
        return preds;
    };
    const std::vector<std::pair<std::string, SortformerConfig>> configs = {
        {"defaultConfig", SortformerConfig::defaultConfig()},
        {"preset highContextV2", SortformerConfig::preset(ModelNames::Sortformer::Variant::highContextV2)},
        {"defaultConfiguration balancedV2_1",
         ModelNames::Sortformer::defaultConfiguration(ModelNames::Sortformer::Variant::balancedV2_1)},
    };
    for (const auto& [label, config] : configs) {
        auto reference = config;
        reference.strongBoostRate = 0.75f;
        reference.weakBoostRate = 1.5f;
        reference.minPosScoresRate = 0.5f;
        for (std::int64_t quiet : {41, 90}) {
            const auto preds = build(quiet);
            auto state = selectionCacheOf(config, preds);
            SortformerStateUpdater(config).compressSpkcache(state);
            const auto kept = selectionKeptFrames(state);
            EXPECT_EQ(kept, selectionByReference(reference, preds)) << label << " quiet " << quiet;
            const std::int64_t lastKept = quiet == 41 ? 32 : 65;
            EXPECT_NE(std::find(kept.begin(), kept.end(), lastKept), kept.end()) << label << " quiet " << quiet;
            EXPECT_EQ(std::find(kept.begin(), kept.end(), lastKept + 1), kept.end()) << label << " quiet " << quiet;
        }
    }
}
