#include "FstFixtures.hpp"

#include "fst/Engine.hpp"
#include "fst/Languages.hpp"
#include "fst/Lookahead.hpp"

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

TEST(FstEngine, EqualReadingsKeepTheFirstFinalState) {
    // Two final states of the same total: the one met first in state order is kept.
    GrammarBuilder b;
    const int s = b.state();
    const int first = b.state(0.5f);
    const int second = b.state(0.5f);
    b.path(s, "a", "x", 1.0f, first);
    b.path(s, "a", "y", 1.0f, second);
    EXPECT_EQ(engine::apply(b.build(), "a"), "x");
    // Two arcs of the same weight into one state: the first of them is kept.
    GrammarBuilder one;
    const int from = one.state();
    const int to = one.state(0.0f);
    one.path(from, "a", "x", 1.0f, to);
    one.path(from, "a", "y", 1.0f, to);
    EXPECT_EQ(engine::apply(one.build(), "a"), "x");
}

TEST(FstEngine, APathLighterByTheSmallestWeightWins) {
    // Totals are summed from the start state's distance, zero: a path lighter by a weight far
    // below the precision of any other starting value still wins.
    GrammarBuilder b;
    const int s = b.state();
    const int first = b.state(0.0f);
    const int second = b.state(0.0f);
    b.path(s, "a", "x", 1e-9f, first);
    b.path(s, "a", "y", 0.0f, second);
    EXPECT_EQ(engine::apply(b.build(), "a"), "y");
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

// A chain of epsilon arcs is followed to its end: the light reading lies two epsilons away.
TEST(FstEngine, EpsilonChainsAreFollowedToTheirEnd) {
    GrammarBuilder b;
    const int s = b.state();
    const int e1 = b.state();
    const int e2 = b.state();
    const int e3 = b.state();
    const int f = b.state(0.0f);
    b.arc(s, 0, 0, 0.0f, e1);
    b.arc(e1, 0, 0, 0.0f, e2);
    b.arc(e2, 0, 0, 0.0f, e3);
    b.path(e3, "a", "near", 0.0f, f);
    b.path(s, "a", "far", 5.0f, f);
    EXPECT_EQ(engine::apply(b.build(), "a"), "near");
}

// Epsilon arcs may form a cycle (t and u lead to each other): the lightest
// reading reaches t through u, after t was first reached the dear way.
TEST(FstEngine, APathThroughACycleOfEpsilonsIsFound) {
    GrammarBuilder b;
    const int s = b.state();
    const int t = b.state();
    const int u = b.state();
    const int f = b.state(0.0f);
    b.arc(s, 0, 0, 0.0f, u);
    b.arc(s, 0, 0, 10.0f, t);
    b.path(s, "a", "y", 5.0f, f);
    b.arc(u, 0, 0, 0.0f, t);
    b.arc(t, 0, 0, 0.0f, u);
    b.path(t, "a", "x", 0.0f, f);
    const Grammar g = b.build();
    EXPECT_EQ(engine::apply(g, "a"), "x");
    EXPECT_EQ(engine::apply(g, "aa"), std::nullopt);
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

// The same when the cycle lies off the lightest reading: after "a" the final state f also leads into
// a negative cycle of epsilons (t, u) whose way out is dear. The grammar is refused as a whole; the
// reading "x" that avoids the cycle is not given.
TEST(FstEngine, NegativeEpsilonCycleOffTheBestPathGivesNoResult) {
    GrammarBuilder b;
    const int s = b.state();
    const int f = b.state(0.0f);
    const int t = b.state();
    const int u = b.state(100.0f);
    b.path(s, "a", "x", 0.0f, f);
    b.arc(f, 0, 0, -1.0f, t);
    b.arc(t, 0, 0, -1.0f, u);
    b.arc(u, 0, 0, -1.0f, t);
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

// Each pair of a text position and a grammar state is made once, however often
// it is reached: here by a byte loop and a cycle of epsilons through the same state.
TEST(FstEngine, CompositionMakesEachPositionAndStateOnce) {
    GrammarBuilder b;
    const int q = b.state(0.0f);
    const int r = b.state();
    b.arc(q, 'a', 'a', 0.0f, q);
    b.arc(q, 0, 0, 0.0f, r);
    b.arc(r, 0, 0, 0.0f, q);
    b.arc(r, 'a', 'b', 1.0f, q);
    const Grammar g = b.build();
    for (const char* text : {"", "a", "aaa", "aaaaaaa"}) {
        const engine::Work w = engine::compose(text, g);
        EXPECT_EQ(w.size(), 2 * (std::string_view(text).size() + 1)) << text;
        EXPECT_EQ(engine::apply(g, text), std::string_view(text).empty() ? std::nullopt : std::optional<std::string>(text)) << text;
    }
}

TEST(FstEngine, TrimKeepsOnlyUsefulStates) {
    const Grammar g = twoReadings();
    engine::Work w = engine::compose("a", g);  // reads "a" but can never finish
    EXPECT_GT(w.size(), 0u);
    engine::connect(w);
    EXPECT_EQ(w.size(), 0u);
    EXPECT_EQ(w.start, -1);
    // Without a start state nothing is useful, however many states there are.
    engine::Work noStart = engine::compose("ab", g);
    ASSERT_GT(noStart.size(), 0u);
    noStart.start = -1;
    engine::connect(noStart);
    EXPECT_EQ(noStart.size(), 0u);
}

TEST(FstLookahead, FirstBytesFollowInputEpsilonArcsThroughCycles) {
    GrammarBuilder b;
    const int s = b.state();
    const int t = b.state();
    const int u = b.state();
    const int f = b.state(0.0f);
    b.arc(s, 0, 'x', 0.0f, t);  // an insertion reads nothing: t's bytes are s's too
    b.arc(s, 'a', 'a', 0.0f, f);
    b.arc(t, 'b', 'b', 0.0f, f);
    b.arc(t, 0, 0, 0.0f, u);
    b.arc(u, 'c', 'c', 0.0f, f);
    b.arc(u, 0, 0, 0.0f, s);    // a cycle back to the start
    const Grammar g = b.build();
    const std::vector<FirstBytes> first = firstBytes(g);
    ASSERT_EQ(first.size(), 4u);
    for (int q : {s, t, u}) {
        for (unsigned byte : {'a', 'b', 'c'}) EXPECT_TRUE(first[static_cast<size_t>(q)].has(byte)) << q << byte;
        EXPECT_FALSE(first[static_cast<size_t>(q)].has('x')) << q;  // an output byte is not read
        EXPECT_FALSE(first[static_cast<size_t>(q)].reachesFinal()) << q;
    }
    EXPECT_TRUE(first[static_cast<size_t>(f)].reachesFinal());
    EXPECT_FALSE(first[static_cast<size_t>(f)].has('a'));
}

// Each ASCII byte has a bit of its own; the bytes from 0x80 up share the bits of
// the control characters 0x01-0x1F, never those of a printable byte or of "final".
TEST(FstLookahead, EachAsciiByteHasItsOwnBit) {
    for (unsigned b = 1; b <= 0xFF; ++b) {
        FirstBytes f;
        f.add(b);
        EXPECT_TRUE(f.has(b)) << b;
        EXPECT_FALSE(f.reachesFinal()) << b;
        // A byte from 0x80 up may share a control bit, never a printable one; an ASCII
        // byte shares with no other ASCII byte.
        for (unsigned c = b < 0x80 ? 1 : 0x20; c < 0x80; ++c) {
            if (c != b) {
                EXPECT_FALSE(f.has(c)) << b << " and " << c;
            }
        }
    }
    // Every control bit is shared by some byte from 0x80 up.
    for (unsigned c = 1; c < 0x20; ++c) {
        bool shared = false;
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            FirstBytes f;
            f.add(b);
            shared = shared || f.has(c);
        }
        EXPECT_TRUE(shared) << c;
    }
    FirstBytes final;
    final.addFinal();
    EXPECT_TRUE(final.reachesFinal());
    for (unsigned c = 1; c <= 0xFF; ++c) EXPECT_FALSE(final.has(c)) << c;
}

// The bundled classify grammar with and without its look-ahead table: the
// composition makes fewer states, and trims to exactly the same transducer.
TEST(FstLookahead, CompositionMakesFewerStatesAndTrimsToTheSameResult) {
    const Grammar& withTable = en::CLASSIFY.get();
    ASSERT_EQ(withTable.first.size(), withTable.states.size());
    Grammar plain = withTable;
    plain.first.clear();
    for (const char* text : {"It costs $5.50 on 2024-01-05.", "Call 555-123-4567 before 5pm.", "plain words",
                             "AT&T", "", "\xFF\xFE", "1/2 of 3.5 kg"}) {
        engine::Work pruned = engine::compose(text, withTable);
        engine::Work full = engine::compose(text, plain);
        EXPECT_LE(pruned.size(), full.size()) << text;
        if (std::string_view(text).size() > 10) {
            EXPECT_LT(pruned.size() * 2, full.size()) << text;
        }
        engine::connect(pruned);
        engine::connect(full);
        EXPECT_EQ(pruned.start, full.start) << text;
        EXPECT_EQ(pruned.finals, full.finals) << text;
        EXPECT_EQ(pruned.first, full.first) << text;
        ASSERT_EQ(pruned.arcs.size(), full.arcs.size()) << text;
        for (size_t k = 0; k < full.arcs.size(); ++k) {
            const Arc& x = pruned.arcs[k];
            const Arc& y = full.arcs[k];
            EXPECT_TRUE(x.ilabel == y.ilabel && x.olabel == y.olabel && x.weight == y.weight && x.next == y.next)
                << text << " arc " << k;
        }
        EXPECT_EQ(engine::apply(withTable, text), engine::apply(plain, text)) << text;
    }
}

}  // namespace
}  // namespace lexnorm::fst
