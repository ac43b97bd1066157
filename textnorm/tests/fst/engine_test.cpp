#include "FstFixtures.hpp"

#include "fst/Engine.hpp"

#include <gtest/gtest.h>

namespace lexnorm::fst {
namespace {

using testing::GrammarBuilder;

// ab -> x (weight 1) or ab -> y (weight 0.5); "c" is rejected.
Grammar twoReadings() {
    GrammarBuilder b;
    const int s = b.state();
    const int f = b.state(0.0f);
    b.path(s, "ab", "x", 1.0f, f);
    b.path(s, "ab", "y", 0.5f, f);
    return b.build();
}

TEST(FstEngine, PicksTheLightestPathAndRejectsWhatItCannotRead) {
    const Grammar g = twoReadings();
    EXPECT_EQ(engine::apply(g, "ab"), "y");
    EXPECT_EQ(engine::apply(g, "c"), std::nullopt);
    EXPECT_EQ(engine::apply(g, "abab"), std::nullopt);
    EXPECT_EQ(engine::apply(g, ""), std::nullopt);
}

TEST(FstEngine, NegativeWeightsAndInsertions) {
    GrammarBuilder b;
    const int s = b.state();
    const int mid = b.state();
    const int f = b.state(0.0f);
    b.path(s, "a", "A", 2.0f, mid);
    b.arc(mid, 0, '!', -5.0f, f);  // inserts "!" and makes the path cheaper
    b.path(s, "a", "B", 0.0f, f);
    const Grammar g = b.build();
    EXPECT_EQ(engine::apply(g, "a"), "A!");
}

TEST(FstEngine, EmptyTextRunsTheGrammarOnTheEmptyString) {
    GrammarBuilder b;
    const int s = b.state(0.0f);
    const int f = b.state(0.0f);
    b.arc(s, 0, 'e', 1.0f, f);
    Grammar g = b.build();
    // Both the start (empty output) and f are final; the empty output is lighter but gives no result...
    EXPECT_EQ(engine::apply(g, ""), std::nullopt);
    // ... and with the start not final the insertion is the only path.
    g.states[0].final = kInfinity;
    EXPECT_EQ(engine::apply(g, ""), "e");
}

TEST(FstEngine, EpsilonArcsAreRemovedWithTheirWeights) {
    GrammarBuilder b;
    const int s = b.state();
    const int e1 = b.state();
    const int e2 = b.state();
    const int f = b.state(0.0f);
    b.arc(s, 0, 0, 3.0f, e1);
    b.arc(s, 0, 0, 1.0f, e2);
    b.path(e1, "a", "1", 0.0f, f);
    b.path(e2, "a", "2", 0.0f, f);
    b.arc(f, 0, 0, 0.0f, b.state(-1.0f));  // a final weight reached through an epsilon arc
    const Grammar g = b.build();
    EXPECT_EQ(engine::apply(g, "a"), "2");

    engine::Work w = engine::compose("a", g);
    engine::connect(w);
    ASSERT_TRUE(engine::rmEpsilon(w));
    for (const Arc& a : w.arcs) EXPECT_FALSE(a.ilabel == 0 && a.olabel == 0);
}

TEST(FstEngine, NegativeEpsilonCycleGivesNoResult) {
    GrammarBuilder b;
    const int s = b.state();
    const int t = b.state();
    const int f = b.state(0.0f);
    b.arc(s, 0, 0, -1.0f, t);
    b.arc(t, 0, 0, -1.0f, s);
    b.path(s, "a", "x", 0.0f, f);
    const Grammar g = b.build();
    EXPECT_EQ(engine::apply(g, "a"), std::nullopt);
}

TEST(FstEngine, InvalidOutputBytesBecomeReplacementCharacters) {
    GrammarBuilder b;
    const int s = b.state();
    const int f = b.state(0.0f);
    b.path(s, "a", "\xFFz", 0.0f, f);
    const Grammar g = b.build();
    EXPECT_EQ(engine::apply(g, "a"), "\xEF\xBF\xBDz");
}

TEST(FstEngine, MultiByteCharactersAreRunsOfByteArcs) {
    GrammarBuilder b;
    const int s = b.state();
    const int f = b.state(0.0f);
    b.path(s, "\xC3\xA9", "e\xCC\x81", 0.0f, f);  // é -> e + combining acute
    const Grammar g = b.build();
    EXPECT_EQ(engine::apply(g, "\xC3\xA9"), "e\xCC\x81");
}

TEST(FstEngine, NoStartStateGivesNoResult) {
    Grammar g = twoReadings();
    g.start = -1;
    EXPECT_EQ(engine::apply(g, "ab"), std::nullopt);
}

TEST(FstEngine, TrimKeepsOnlyUsefulStates) {
    const Grammar g = twoReadings();
    engine::Work w = engine::compose("a", g);  // reads "a" but can never finish
    EXPECT_GT(w.size(), 0u);
    engine::connect(w);
    EXPECT_EQ(w.size(), 0u);
    EXPECT_EQ(w.start, -1);
}

}  // namespace
}  // namespace lexnorm::fst
