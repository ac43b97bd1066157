#include "speech/Diarizer/DiarizationDER.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ostrel;

namespace {
using Segs = std::vector<DERSpeakerSegment>;
using Map = std::map<std::string, std::string>;
}  // namespace

TEST(DiarizationDER, ScoresTheCaseTable) {
    struct Case {
        const char* name;
        Segs ref, hyp;
        double step, collar;
        double der, confusion, falseAlarm, miss, total;
        Map mapping;
    };
    const std::vector<Case> cases = {
        {"perfect", {{"A", 0, 10}}, {{"X", 0, 10}}, 0.5, 0, 0, 0, 0, 0, 10, {{"X", "A"}}},
        {"no hypothesis", {{"A", 0, 10}}, {}, 0.5, 0, 1, 0, 0, 10, 10, {}},
        {"no reference", {}, {{"X", 0, 5}}, 0.5, 0, 0, 0, 5, 0, 0, {}},
        {"both empty", {}, {}, 0.5, 0, 0, 0, 0, 0, 0, {}},
        {"equal overlap maps to the first reference", {{"A", 0, 5}, {"B", 5, 10}}, {{"X", 0, 10}}, 0.5, 0, 0.5, 5, 0,
         0, 10, {{"X", "A"}}},
        {"two hypotheses", {{"A", 0, 5}, {"B", 5, 10}}, {{"X", 0, 6}, {"Y", 6, 10}}, 0.5, 0, 0.1, 1, 0, 0, 10,
         {{"X", "A"}, {"Y", "B"}}},
        {"overlapped reference", {{"A", 0, 4}, {"B", 2, 6}}, {{"X", 0, 6}}, 1, 0, 0.5, 2, 0, 2, 8, {{"X", "A"}}},
        {"extra hypothesis speaker", {{"A", 0, 2}}, {{"X", 0, 2}, {"Y", 0, 2}}, 0.5, 0, 1, 0, 2, 0, 2, {{"X", "A"}}},
        {"short hypothesis", {{"A", 0, 10}}, {{"X", 0, 9}}, 0.5, 0, 0.1, 0, 0, 1, 10, {{"X", "A"}}},
        {"collar leaves boundaries out", {{"A", 0, 10}}, {{"X", 0, 9}}, 0.5, 1.0, 0.5 / 9, 0, 0, 0.5, 9,
         {{"X", "A"}}},
        {"empty reference segment", {{"A", 3, 3}}, {{"X", 0, 2}}, 0.5, 0, 0, 0, 2, 0, 0, {}},
    };
    for (const auto& c : cases) {
        const DERResult r = DiarizationDER::compute(c.ref, c.hyp, c.step, c.collar);
        EXPECT_NEAR(r.der, c.der, 1e-9) << c.name;
        EXPECT_NEAR(r.confusion, c.confusion, 1e-9) << c.name;
        EXPECT_NEAR(r.falseAlarm, c.falseAlarm, 1e-9) << c.name;
        EXPECT_NEAR(r.miss, c.miss, 1e-9) << c.name;
        EXPECT_NEAR(r.totalRefSpeech, c.total, 1e-9) << c.name;
        EXPECT_EQ(r.mapping, c.mapping) << c.name;
    }
}

TEST(DiarizationDER, UnsortedOverlappingAndNegativeSegmentsAreScored) {
    // The same speech given out of order, split and reaching before zero scores as one turn.
    const DERResult r = DiarizationDER::compute({{"A", 5, 10}, {"A", -2, 6}}, {{"X", 0, 10}}, 0.5, 0);
    EXPECT_DOUBLE_EQ(r.der, 0);
    EXPECT_DOUBLE_EQ(r.totalRefSpeech, 10);
}

TEST(DiarizationDER, RefusesANonPositiveStepOrANegativeCollar) {
    EXPECT_THROW(DiarizationDER::compute({{"A", 0, 1}}, {}, 0, 0), std::invalid_argument);
    EXPECT_THROW(DiarizationDER::compute({{"A", 0, 1}}, {}, -0.5, 0), std::invalid_argument);
    EXPECT_THROW(DiarizationDER::compute({{"A", 0, 1}}, {}, 0.5, -1), std::invalid_argument);
}
