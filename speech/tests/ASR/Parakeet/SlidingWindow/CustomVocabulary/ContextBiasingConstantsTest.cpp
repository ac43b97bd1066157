#include <gtest/gtest.h>

#include "platform/Environment.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/ContextBiasingConstants.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel {
namespace {

using C = ContextBiasingConstants;

TEST(ContextBiasingConstants, SizeClassesSwitchAbove10And100WithOneWeight) {
    const std::vector<std::pair<int, float>> cases{{0, 0.50f}, {10, 0.50f}, {11, 0.55f}, {100, 0.55f}, {101, 0.60f}, {5000, 0.60f}};
    for (const auto& [size, similarity] : cases) {
        const auto config = C::rescorerConfig(size);
        EXPECT_FLOAT_EQ(config.minSimilarity, similarity) << size;
        EXPECT_FLOAT_EQ(config.cbw, 4.5f) << size;
    }
    EXPECT_FLOAT_EQ(C::rescorerConfig(1).minSimilarity, C::minSimilarityFloor);
}

struct EnvCase {
    const char* variable;
    std::optional<std::string> value;
    double expected;
};

double read(const platform::Environment& e, const std::string& variable) {
    if (variable == "VELQUA_CBW_TAPER_PIVOT") return static_cast<double>(C::defaultShortTermCbwTaperPivot(e));
    if (variable == "VELQUA_CBW_TAPER_EXP") return C::defaultShortTermCbwTaperExponent(e);
    if (variable == "VELQUA_SPOTTER_MIN_SIM") return C::defaultSpotterRescueMinSimilarity(e);
    if (variable == "VELQUA_SPOTTER_MIN_SIM_MULTI") return C::defaultSpotterRescueMultiWordMinSimilarity(e);
    return C::defaultSpotterRescueEnabled(e) ? 1 : 0;
}

TEST(ContextBiasingConstants, EnvironmentSwitchesParseStrictlyAndFallBackToTheirDefaults) {
    const std::vector<EnvCase> cases{
        {"VELQUA_CBW_TAPER_PIVOT", std::nullopt, 1},
        {"VELQUA_CBW_TAPER_PIVOT", "3", 3},
        {"VELQUA_CBW_TAPER_PIVOT", "+7", 7},
        {"VELQUA_CBW_TAPER_PIVOT", "-2", -2},
        {"VELQUA_CBW_TAPER_PIVOT", "3.5", 1},
        {"VELQUA_CBW_TAPER_PIVOT", "3 ", 1},
        {"VELQUA_CBW_TAPER_PIVOT", "", 1},
        {"VELQUA_CBW_TAPER_PIVOT", "+", 1},
        {"VELQUA_CBW_TAPER_PIVOT", "99999999999999999999", 1},
        {"VELQUA_CBW_TAPER_PIVOT", "-9223372036854775808", -9223372036854775807.0 - 1},
        {"VELQUA_CBW_TAPER_EXP", std::nullopt, 2.0},
        {"VELQUA_CBW_TAPER_EXP", "1.5", 1.5},
        {"VELQUA_CBW_TAPER_EXP", " 1.5", 2.0},
        {"VELQUA_CBW_TAPER_EXP", "1.5x", 2.0},
        {"VELQUA_CBW_TAPER_EXP", "1e1", 10.0},
        {"VELQUA_CBW_TAPER_EXP", "", 2.0},
        {"VELQUA_SPOTTER_MIN_SIM", "0.25", 0.25},
        {"VELQUA_SPOTTER_MIN_SIM", "abc", 0.0},
        {"VELQUA_SPOTTER_MIN_SIM_MULTI", "0.75", 0.75},
        {"VELQUA_SPOTTER_MIN_SIM_MULTI", std::nullopt, 0.0},
        {"VELQUA_SPOTTER_RESCUE", std::nullopt, 1},
        {"VELQUA_SPOTTER_RESCUE", "OFF", 0},
        {"VELQUA_SPOTTER_RESCUE", "No", 0},
        {"VELQUA_SPOTTER_RESCUE", "0", 0},
        {"VELQUA_SPOTTER_RESCUE", "TRUE", 1},
        {"VELQUA_SPOTTER_RESCUE", "2", 1},
        {"VELQUA_SPOTTER_RESCUE", "", 1},
        {"VELQUA_SPOTTER_RESCUE", " off", 1},
    };
    for (const auto& c : cases) {
        platform::MapEnvironment env;
        if (c.value) env.set(c.variable, *c.value);
        EXPECT_DOUBLE_EQ(read(env, c.variable), c.expected) << c.variable << "=" << c.value.value_or("(unset)");
    }
}

TEST(ContextBiasingConstants, ASwitchIsReadAgainAtEveryAccess) {
    platform::MapEnvironment env;
    EXPECT_TRUE(C::defaultSpotterRescueEnabled(env));
    env.set("VELQUA_SPOTTER_RESCUE", "off");
    EXPECT_FALSE(C::defaultSpotterRescueEnabled(env));
    env.unset("VELQUA_SPOTTER_RESCUE");
    EXPECT_TRUE(C::defaultSpotterRescueEnabled(env));
}

TEST(ContextBiasingConstants, WithoutAReaderTheProcessEnvironmentIsRead) {
    {
        testing::ScopedEnv rescue("VELQUA_SPOTTER_RESCUE", "no");
        testing::ScopedEnv pivot("VELQUA_CBW_TAPER_PIVOT", "5");
        EXPECT_FALSE(C::defaultSpotterRescueEnabled());
        EXPECT_EQ(C::defaultShortTermCbwTaperPivot(), 5);
        EXPECT_EQ(platform::Environment::process().value("VELQUA_CBW_TAPER_PIVOT"), "5");
    }
    testing::ScopedEnv unset("VELQUA_SPOTTER_RESCUE", std::nullopt);
    EXPECT_TRUE(C::defaultSpotterRescueEnabled());
    EXPECT_EQ(platform::Environment::process().value("VELQUA_SPOTTER_RESCUE"), std::nullopt);
}

}  // namespace
}  // namespace ostrel
