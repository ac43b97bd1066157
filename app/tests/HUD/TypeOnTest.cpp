#include "app/HUD/TypeOn.hpp"

#include <algorithm>

#include <gtest/gtest.h>

using namespace wendlow;

TEST(TypeOn, RevealPace) {
    EXPECT_TRUE(TypeOn{""}.frame(0).done);
    const TypeOn ten{"abcdefghij"};
    EXPECT_NEAR(ten.duration(), 0.12, 1e-12);
    EXPECT_EQ(ten.frame(0).shown, 0u);
    EXPECT_EQ(ten.frame(0.012).prefix, "a");
    EXPECT_EQ(ten.frame(0.06).prefix, "abcde");
    EXPECT_FALSE(ten.frame(0.119).done);
    EXPECT_TRUE(ten.frame(0.12).done);
    EXPECT_EQ(ten.frame(5).prefix, "abcdefghij");
    EXPECT_EQ(ten.frame(-3).shown, 0u) << "a start in the future counts as no time";
    const TypeOn hundred{std::string(100, 'x')};
    EXPECT_NEAR(hundred.duration(), 0.4, 1e-12);
    EXPECT_EQ(hundred.frame(0.2).shown, 50u);
    EXPECT_NEAR(TypeOn::step(33), 0.012, 1e-12);
    EXPECT_NEAR(TypeOn::step(34), 0.4 / 34, 1e-12);
}

TEST(TypeOn, TheCheckMarkSpringsInWhenTheLastCharacterComes) {
    // Hidden (0.4 of its size, transparent) until done, then along a spring of response 0.3 s
    // and damping 0.55 from there: it overshoots its full size, never its full opacity.
    const TypeOn ten{"abcdefghij"};  // done at 0.12 s
    const Animation spring{Animation::Kind::spring, 0.3, 0.55};
    for (double t : {-1.0, 0.0, 0.06, 0.119}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(ten.checkMark(t).scale, 0.4);
        EXPECT_EQ(ten.checkMark(t).opacity, 0);
    }
    for (double after : {0.02, 0.1, 0.18, 0.4, 2.0}) {
        SCOPED_TRACE(after);
        const double p = spring.progress(after);
        EXPECT_NEAR(ten.checkMark(0.12 + after).scale, 0.4 + 0.6 * p, 1e-9);
        EXPECT_NEAR(ten.checkMark(0.12 + after).opacity, std::min(p, 1.0), 1e-9);
    }
    EXPECT_GT(ten.checkMark(0.12 + 0.18).scale, 1.07) << "the overshoot";
    EXPECT_EQ(ten.checkMark(0.12 + 0.18).opacity, 1);
    EXPECT_NEAR(ten.checkMark(5).scale, 1, 1e-6);
    EXPECT_NEAR(TypeOn{""}.checkMark(0.1).opacity, spring.progress(0.1), 1e-9) << "an empty text is done at once";
}

TEST(TypeOn, CountsUserPerceivedCharacters) {
    const std::string text = "e\u0301👍🏽ok";  // é as two code points, a toned emoji
    EXPECT_EQ(graphemeCount(text), 4u);
    EXPECT_EQ(TypeOn{text}.frame(0.024).prefix, "e\u0301👍🏽");
}

TEST(ElapsedLabel, MinutesAndSeconds) {
    EXPECT_EQ(elapsedText(5.9), "0:05");
    EXPECT_EQ(elapsedText(75), "1:15");
    EXPECT_EQ(elapsedText(600), "10:00");
    EXPECT_EQ(elapsedText(3725), "62:05");
    EXPECT_EQ(elapsedText(-4), "0:00");
}
