#include "speech/Diarizer/DiarizationDER.hpp"
#include "speech/Diarizer/HungarianAssignment.hpp"
#include "speech/Diarizer/RTTM.hpp"
#include "speech/Diarizer/SparseAssignment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <stdexcept>

using namespace ostrel;

namespace derLimitsTest {

std::vector<DERSpeakerSegment> turns(std::size_t n, const std::string& prefix, double length, double shift = 0) {
    std::vector<DERSpeakerSegment> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({prefix + std::to_string(i), double(i) + shift, double(i) + shift + length});
    return out;
}

// Confusion of the best mapping, from a frame-by-speaker grid and the dense assignment over the
// whole overlap matrix. Turns on whole half seconds, frames of half a second: a turn [a, b)
// covers frames [2a, 2b).
double referenceConfusion(const std::vector<DERSpeakerSegment>& ref, const std::vector<DERSpeakerSegment>& hyp) {
    std::map<std::string, std::size_t> refIndex, hypIndex;
    for (const auto& s : ref) refIndex.emplace(s.speaker, refIndex.size());
    for (const auto& s : hyp) hypIndex.emplace(s.speaker, hypIndex.size());
    std::int64_t frames = 0;
    for (const auto* list : {&ref, &hyp})
        for (const auto& s : *list) frames = std::max(frames, std::int64_t(std::llround(2 * s.end)));
    auto grid = [&](const std::vector<DERSpeakerSegment>& list, std::map<std::string, std::size_t>& index) {
        std::vector<std::vector<char>> g(index.size(), std::vector<char>(std::size_t(frames), 0));
        for (const auto& s : list)
            for (auto f = std::llround(2 * s.start); f < std::llround(2 * s.end); ++f) g[index[s.speaker]][std::size_t(f)] = 1;
        return g;
    };
    const auto r = grid(ref, refIndex), h = grid(hyp, hypIndex);
    std::vector<std::vector<double>> scores(h.size(), std::vector<double>(r.size(), 0));
    std::int64_t both = 0;
    for (std::int64_t f = 0; f < frames; ++f) {
        std::int64_t nr = 0, nh = 0;
        for (const auto& row : r) nr += row[std::size_t(f)];
        for (const auto& row : h) nh += row[std::size_t(f)];
        both += std::min(nr, nh);
        for (std::size_t i = 0; i < h.size(); ++i)
            for (std::size_t j = 0; j < r.size(); ++j) scores[i][j] += h[i][std::size_t(f)] && r[j][std::size_t(f)];
    }
    const auto assigned = HungarianAssignment::maxScoreAssignment(scores);
    double matched = 0;
    for (std::size_t i = 0; i < assigned.size(); ++i)
        if (assigned[i] >= 0) matched += scores[i][std::size_t(assigned[i])];
    return (static_cast<double>(both) - matched) * 0.5;
}

}  // namespace derLimitsTest

using namespace derLimitsTest;

// Thousands of labels are scored when each overlaps only a few others, also when the overlaps
// chain every speaker into one group.
TEST(DiarizationDERLimits, OnlySpeakersThatOverlapAreMappedAndChainedGroupsAreMappedExactly) {
    // 4000 reference and 4000 hypothesis speakers, each pair alone in its second.
    const auto many = DiarizationDER::compute(turns(4000, "r", 1), turns(4000, "h", 1), 0.5, 0);
    EXPECT_EQ(many.mapping.size(), 4000u);
    EXPECT_EQ(many.mapping.at("h3999"), "r3999");
    EXPECT_EQ(many.der, 0.0);
    EXPECT_EQ(many.totalRefSpeech, 4000.0);
    // Hypothesis turns half a second longer: each overlaps two reference speakers, all 80 form
    // one group, and each is mapped to the one it shares most with.
    const auto chain = DiarizationDER::compute(turns(40, "r", 1), turns(40, "h", 1.5), 0.5, 0);
    EXPECT_EQ(chain.mapping.size(), 40u);
    EXPECT_EQ(chain.mapping.at("h7"), "r7");
    EXPECT_DOUBLE_EQ(chain.falseAlarm, 20.0);  // two speak for one half second of each turn
    EXPECT_DOUBLE_EQ(chain.confusion, 0.0);
    // The hypothesis a quarter second late (frames of a quarter second): each hypothesis speaker
    // shares 0.75 s with its own reference speaker and 0.25 s with the next, so all 8000 are one
    // group. Mapped to its own, each leaves its last quarter second confused (the last one's is a
    // false alarm), and the late start is a miss.
    const auto shifted = DiarizationDER::compute(turns(4000, "r", 1), turns(4000, "h", 1, 0.25), 0.25, 0);
    EXPECT_EQ(shifted.mapping.size(), 4000u);
    EXPECT_EQ(shifted.mapping.at("h0"), "r0");
    EXPECT_EQ(shifted.mapping.at("h2345"), "r2345");
    EXPECT_EQ(shifted.mapping.at("h3999"), "r3999");
    EXPECT_DOUBLE_EQ(shifted.confusion, 3999 * 0.25);
    EXPECT_DOUBLE_EQ(shifted.miss, 0.25);
    EXPECT_DOUBLE_EQ(shifted.falseAlarm, 0.25);
    // One long speaker against a crowd of 1,001 that each overlap it alone: a star of 1,001 pairs.
    const std::vector<DERSpeakerSegment> one{{"long", 0, 1001}};
    const auto crowd = turns(1001, "c", 1);
    EXPECT_EQ(DiarizationDER::compute(crowd, one, 0.5, 0).mapping.size(), 1u);
    EXPECT_EQ(DiarizationDER::compute(one, crowd, 0.5, 0).mapping.size(), 1u);
}

TEST(DiarizationDERLimits, LargeGroupsGetTheConfusionOfTheDenseAssignment) {
    // Random groups of 70 to 120 speakers a side on the half-second grid, beyond the size the
    // dense assignment is used for: the confusion is that of the best mapping over the whole
    // overlap matrix.
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        std::vector<DERSpeakerSegment> ref, hyp;
        const int speakers = 70 + int(random() % 50);
        for (auto* list : {&ref, &hyp})
            for (int s = 0; s < speakers; ++s)
                for (int t = 0; t < 2; ++t) {
                    const double start = 0.5 * double(random() % 400), length = 0.5 * double(1 + random() % 12);
                    list->push_back({(list == &ref ? "r" : "h") + std::to_string(s), start, start + length});
                }
        const auto r = DiarizationDER::compute(ref, hyp, 0.5, 0);
        EXPECT_DOUBLE_EQ(r.confusion, referenceConfusion(ref, hyp)) << round;
    }
}

TEST(DiarizationDERLimits, TheSparseMatchingIsAsHeavyAsTheDenseAssignment) {
    // Random matrices up to 7 x 7, sparse to full, with few weights (many ties) or many: the
    // sparse matching is one-to-one, uses only given pairs, and weighs what the dense one weighs.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t rows = 1 + random() % 7, columns = 1 + random() % 7;
        const auto density = random() % 101;
        std::vector<std::vector<double>> scores(rows, std::vector<double>(columns, 0));
        std::vector<SparseAssignment::Pair> pairs;
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < columns; ++c)
                if (random() % 100 < density) {
                    const std::int64_t w = 1 + std::int64_t(random() % (round % 2 ? 3 : 1000));
                    pairs.push_back({r, c, w});
                    scores[r][c] = double(w);
                }
        const auto sparse = SparseAssignment::maxWeightMatching(rows, columns, pairs);
        const auto dense = HungarianAssignment::maxScoreAssignment(scores);
        double sparseWeight = 0, denseWeight = 0;
        std::vector<int> taken(columns, 0);
        for (std::size_t r = 0; r < rows; ++r) {
            if (sparse[r] >= 0) {
                ASSERT_LT(std::size_t(sparse[r]), columns);
                EXPECT_EQ(taken[std::size_t(sparse[r])]++, 0) << "round " << round;
                EXPECT_GT(scores[r][std::size_t(sparse[r])], 0) << "round " << round;
                sparseWeight += scores[r][std::size_t(sparse[r])];
            }
            if (dense[r] >= 0) denseWeight += scores[r][std::size_t(dense[r])];
        }
        ASSERT_EQ(sparseWeight, denseWeight) << "round " << round;
    }
}

TEST(DiarizationDERLimits, PairsOfNoPositiveWeightAreLeftUnmatched) {
    // A pair worth nothing adds nothing to the matching, so its row stays unmatched, also where the
    // row or its column is otherwise free; the matched pairs weigh what the dense assignment over
    // the same matrix (zeros where no pair is given) weighs.
    struct Case {
        const char* what;
        std::size_t rows, columns;
        std::vector<SparseAssignment::Pair> pairs;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases{
        {"one pair of weight 0", 1, 1, {{0, 0, 0}}, {-1}},
        {"only pairs of weight 0", 2, 3, {{0, 0, 0}, {0, 2, 0}, {1, 1, 0}}, {-1, -1}},
        {"a weight-0 pair beside a heavy one", 2, 2, {{0, 0, 0}, {1, 1, 5}}, {-1, 1}},
        {"a weight-0 pair whose column is free", 2, 2, {{0, 0, 4}, {1, 1, 0}}, {0, -1}},
        {"a negative pair", 1, 2, {{0, 1, -3}}, {-1}},
    };
    for (const auto& c : cases) {
        const auto sparse = SparseAssignment::maxWeightMatching(c.rows, c.columns, c.pairs);
        EXPECT_EQ(sparse, c.expected) << c.what;
        std::vector<std::vector<double>> scores(c.rows, std::vector<double>(c.columns, 0));
        for (const auto& p : c.pairs) scores[p.row][p.column] = double(p.weight);
        const auto dense = HungarianAssignment::maxScoreAssignment(scores);
        double sparseWeight = 0, denseWeight = 0;
        for (std::size_t r = 0; r < c.rows; ++r) {
            if (sparse[r] >= 0) sparseWeight += scores[r][std::size_t(sparse[r])];
            if (dense[r] >= 0) denseWeight += std::max(0.0, scores[r][std::size_t(dense[r])]);
        }
        EXPECT_EQ(sparseWeight, denseWeight) << c.what;
    }
}

TEST(DiarizationDERLimits, PairsListedManyTimesCountOnceWithTheirLargestWeight) {
    // Rows with more than a dozen listings each, most of them repeats of a few pairs at
    // different weights: each pair counts once at its largest weight.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        const std::size_t rows = 1 + random() % 4, columns = 1 + random() % 4;
        std::vector<std::vector<double>> scores(rows, std::vector<double>(columns, 0));
        std::vector<SparseAssignment::Pair> pairs;
        for (int n = 17 + int(random() % 60); n > 0; --n) {
            const std::size_t r = random() % rows, c = random() % columns;
            const std::int64_t w = 1 + std::int64_t(random() % 3);
            pairs.push_back({r, c, w});
            scores[r][c] = std::max(scores[r][c], double(w));
        }
        const auto sparse = SparseAssignment::maxWeightMatching(rows, columns, pairs);
        const auto dense = HungarianAssignment::maxScoreAssignment(scores);
        double sparseWeight = 0, denseWeight = 0;
        for (std::size_t r = 0; r < rows; ++r) {
            if (sparse[r] >= 0) sparseWeight += scores[r][std::size_t(sparse[r])];
            if (dense[r] >= 0) denseWeight += scores[r][std::size_t(dense[r])];
        }
        ASSERT_EQ(sparseWeight, denseWeight) << "round " << round;
    }
}

TEST(DiarizationDERLimits, AGroupOfMoreOverlappingPairsThanTheCapIsRefused) {
    // 501 and 500 speakers all talking at once: 250,500 pairs in one group.
    std::vector<DERSpeakerSegment> ref, hyp;
    for (int i = 0; i < 501; ++i) ref.push_back({"r" + std::to_string(i), 0, 1});
    for (int i = 0; i < 500; ++i) hyp.push_back({"h" + std::to_string(i), 0, 1});
    for (const bool swapped : {false, true}) {
        try {
            DiarizationDER::compute(swapped ? hyp : ref, swapped ? ref : hyp, 0.5, 0);
            ADD_FAILURE() << "mapped a group of 250,500 pairs";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), swapped ? "501 hypothesis and 500 reference speakers overlap in 250500 pairs; "
                                                       "DER maps at most 250000 overlapping pairs in one group"
                                                     : "500 hypothesis and 501 reference speakers overlap in 250500 pairs; "
                                                       "DER maps at most 250000 overlapping pairs in one group");
        }
    }
    ref.pop_back();  // 250,000 pairs
    const auto atTheCap = DiarizationDER::compute(ref, hyp, 0.5, 0);
    EXPECT_EQ(atTheCap.mapping.size(), 500u) << "exactly the cap";
    EXPECT_EQ(atTheCap.confusion, 0.0);
}

TEST(DiarizationDERLimits, AGroupOverTheCapIsRefusedWhenNoMomentAloneIsOverIt) {
    // 500 reference speakers throughout; 250 hypothesis speakers in the first second, 251 others
    // after a pause: 125,000 and 125,500 pairs at a time, 250,500 in the one group they make.
    std::vector<DERSpeakerSegment> ref, hyp;
    for (int i = 0; i < 500; ++i) ref.push_back({"r" + std::to_string(i), 0, 3});
    for (int i = 0; i < 501; ++i) hyp.push_back({"h" + std::to_string(i), i < 250 ? 0.0 : 1.5, i < 250 ? 1.0 : 2.5});
    try {
        DiarizationDER::compute(ref, hyp, 0.5, 0);
        ADD_FAILURE() << "mapped a group of 250,500 pairs";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "501 hypothesis and 500 reference speakers overlap in 250500 pairs; "
                                         "DER maps at most 250000 overlapping pairs in one group");
    }
    hyp.pop_back();  // 250,000 pairs: mapped
    EXPECT_EQ(DiarizationDER::compute(ref, hyp, 0.5, 0).mapping.size(), 500u);
}

TEST(DiarizationDERLimits, RttmTimesAreDecimalSecondsOnly) {
    for (const std::string bad : {"0x10", "0X1p4", "1e", "+inf", "nan", "1,5"}) {
        const std::string text = "SPEAKER f 1 " + bad + " 1 <NA> <NA> A <NA> <NA>\n";
        try {
            RTTM::parseRecordings(text);
            ADD_FAILURE() << bad << " was read as a time";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "line 1: bad time \"" + bad + "\"");
        }
    }
    const auto ok = RTTM::parseRecordings("SPEAKER f 1 1.5e1 0.25 <NA> <NA> A <NA> <NA>\n");
    ASSERT_EQ(ok.size(), 1u);
}
