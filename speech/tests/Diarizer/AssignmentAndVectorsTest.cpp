#include "speech/Diarizer/HungarianAssignment.hpp"
#include "speech/Diarizer/Offline/Utils/VDSPOperations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ostrel;

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(HungarianAssignment, SolvesSquareCostTables) {
    struct Case {
        std::vector<std::int64_t> cost;
        std::int64_t n;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {{}, 0, {}},
        {{5}, 1, {0}},
        {{1, 2, 2, 1}, 2, {0, 1}},
        {{4, 1, 3, 2, 0, 5, 3, 2, 2}, 3, {1, 0, 2}},
        {{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, 4, {0, 1, 2, 3}},
        {{10, 1, 1, 10}, 2, {1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(HungarianAssignment::solve(c.cost, c.n), c.expected) << c.n;
}

TEST(HungarianAssignment, MaximisesScoresOverRectangularTables) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> scores;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"total beats the single best", {{0.9, 0.1}, {0.8, 0.7}}, {0, 1}},
        {"more rows than columns", {{0.9}, {0.8}, {0.1}}, {0, -1, -1}},
        {"the better row wins the column", {{0.1}, {0.9}}, {-1, 0}},
        {"ties go to the first row", {{0.5}, {0.5}}, {0, -1}},
        {"one row", {{0.2, 0.9, 0.4}}, {1}},
        {"NaN and infinity count below the smallest", {{NaN, 0.3}, {0.2, Inf}}, {1, 0}},
        {"no finite score at all", {{NaN, NaN}, {Inf, -Inf}}, {0, 1}},
        {"below the smallest also when every score is negative", {{-5.0, NaN, -Inf}}, {0}},
        {"empty first row", {{}, {}}, {-1, -1}},
        {"no rows", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(HungarianAssignment::maxScoreAssignment(c.scores), c.expected) << c.name;
}

TEST(VDSPOperations, UnitLengthCopiesAndLogSumExp) {
    const auto v = VDSPOperations::l2Normalize(std::vector<float>{3, 4});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.8f);
    EXPECT_EQ(VDSPOperations::l2Normalize(std::vector<float>{0, 0}), (std::vector<float>{0, 0}));
    EXPECT_TRUE(VDSPOperations::l2Normalize(std::vector<float>{}).empty());

    EXPECT_NEAR(VDSPOperations::logSumExp(std::vector<float>{0, 0}), 0.693147f, 1e-5);
    EXPECT_NEAR(VDSPOperations::logSumExp(std::vector<float>{1000, 1000}), 1000.693147f, 1e-3);
    EXPECT_EQ(VDSPOperations::logSumExp(std::vector<float>{}), -std::numeric_limits<float>::infinity());
}
