#include "app/HUD/LevelBars.hpp"
#include "app/HUD/Theme.hpp"
#include "app/UI/BrandWave.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

using namespace wendlow;

TEST(LevelBars, TargetsMirrorTheBandsAboutTheMiddle) {
    EXPECT_EQ(LevelBars::targets({}, 4), std::vector<double>(4, 0.0));
    EXPECT_TRUE(LevelBars::targets({0.5f}, 0).empty());
    // One bar shows the first band; two bars are not smoothed.
    EXPECT_DOUBLE_EQ(LevelBars::targets({0.7f, 0.1f, 0.2f}, 1)[0], double(0.7f));
    const auto two = LevelBars::targets({0.8f, 0.2f}, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0], 0.5 * 0.8 + 0.5 * 0.2, 1e-6);
    // The middle shows the first band, the ends the last, mirrored.
    std::vector<float> bands{1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f, 0.0f};
    const auto t = LevelBars::targets(bands, 18);
    ASSERT_EQ(t.size(), 18u);
    for (double v : t) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 1);
    }
    EXPECT_GT(t[8], t[1]);
    EXPECT_GT(t[9], t[16]);
    // Smoothing: an inner bar is the 1-2-1 mix of its raw neighbours.
    const auto raw3 = std::vector<double>{0, 0.5, 0};  // bars of 3 from bands {0.5, 0}: raw 0, 0.5, 0
    const auto three = LevelBars::targets({0.5f, 0.0f}, 3);
    EXPECT_NEAR(three[1], 0.25 * raw3[0] + 0.5 * (0.85 * 0.5 + 0.15 * 0.0) + 0.25 * raw3[2], 1e-6);
    // Levels above 1 are capped.
    EXPECT_LE(LevelBars::targets({3.0f, 3.0f}, 5)[2], 1.0);
}

TEST(LevelBars, OddBarsTakeATouchOfTheBandAfterTheirPairAndNeighboursMixOneTwoOne) {
    // Five bands on five bars: e = 4, 2, 0, 2, 4. Bars 1 and 3 read band 2 (0.5) and then mix in
    // 0.15 of band 4 (0.9, the band after their pair 2-3): 0.85 x 0.5 + 0.15 x 0.9 = 0.56.
    const auto t = LevelBars::targets({0.1f, 0.3f, 0.5f, 0.7f, 0.9f}, 5);
    const std::vector<double> raw{0.9, 0.56, 0.1, 0.56, 0.9};
    const std::vector<double> expected{raw[0], 0.25 * raw[0] + 0.5 * raw[1] + 0.25 * raw[2],
                                       0.25 * raw[1] + 0.5 * raw[2] + 0.25 * raw[3],
                                       0.25 * raw[2] + 0.5 * raw[3] + 0.25 * raw[4], raw[4]};
    ASSERT_EQ(t.size(), expected.size());
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], expected[i], 1e-6) << i;
}

TEST(LevelBars, BarAlphaAndLayout) {
    EXPECT_NEAR(LevelBars::barAlpha(0, 5), 0.65, 1e-12);
    EXPECT_NEAR(LevelBars::barAlpha(2, 5), 0.95, 1e-12);
    EXPECT_NEAR(LevelBars::barAlpha(0, 1), 0.8, 1e-12);
    EXPECT_NEAR(LevelBars::barAlpha(1, 2), 0.8, 1e-12);

    // 18 bars of 2.5 with gaps of 2 are 79 wide: centred in 84, never shorter than 2.
    std::vector<double> h(18, 0.5);
    auto rects = LevelBars::layout(h, 2.5, 2, 84, 20, 2);
    ASSERT_EQ(rects.size(), 18u);
    EXPECT_DOUBLE_EQ(rects[0].centerX - rects[0].width / 2, 2.5);
    EXPECT_DOUBLE_EQ(rects[0].height, 2);
    EXPECT_DOUBLE_EQ(rects[0].centerY, 10);
    EXPECT_DOUBLE_EQ(rects[1].centerX - rects[0].centerX, 4.5);
    // Too wide: the pitch shrinks, the widths stay and the row stays centred.
    rects = LevelBars::layout(std::vector<double>(10, 5), 4, 4, 40, 20, 2);
    EXPECT_DOUBLE_EQ(rects[0].width, 4);
    EXPECT_LT(rects[1].centerX - rects[0].centerX, 8);
    EXPECT_DOUBLE_EQ(rects.front().centerX - 2, 0) << "the squeezed row starts at (W - N q) / 2";
}

TEST(LevelBars, BreathingAndDemo) {
    const auto base = LevelBars::breathingBase(18, 20);
    ASSERT_EQ(base.size(), 18u);
    EXPECT_NEAR(base[0], std::max(20 * 0.34 * 0.27, 2.0), 1e-12);
    EXPECT_NEAR(LevelBars::breathingHeight(10, 0, 0), 8, 1e-9);
    EXPECT_NEAR(LevelBars::breathingHeight(10, 0, 1.6), 12, 1e-9);
    EXPECT_NEAR(LevelBars::breathingHeight(10, 0, 3.2), 8, 1e-9);
    EXPECT_NEAR(LevelBars::breathingHeight(10, 1, 0), LevelBars::breathingHeight(10, 0, 0.09), 1e-12);
    for (double t : {0.0, 0.7, 3.3})
        for (double v : LevelBars::demoHeights(18, 2.5, 20, t)) EXPECT_GE(v, 2.5);
    // The silhouette's peak reaches about 90 % of the height.
    const auto d = LevelBars::demoHeights(5, 2.5, 20, 0);
    EXPECT_NEAR(d[2], (1 + 0.12 * std::sin(1.8)) * 0.9 * 20 * 0.9, 1e-9);
}

TEST(LevelBars, ShimmerAndRing) {
    // At the start of a cycle the highlight's centre sits at 0.15 W.
    EXPECT_NEAR(50 + LevelBars::shimmerOffset(0, 100), 15, 1e-9);
    EXPECT_NEAR(LevelBars::shimmerOffset(1 / 0.9 * 0.75, 100), 0.75 * 135 - 35, 1e-6);
    EXPECT_DOUBLE_EQ(LevelBars::ringTrim(0), 0.02);
    EXPECT_DOUBLE_EQ(LevelBars::ringTrim(0.5), 0.5);
}

TEST(LevelBars, DemoBandsStayInRange) {
    EXPECT_TRUE(DemoBands::at(1.0, 0).empty());
    for (double x = 0; x < 10; x += 0.37) {
        const auto b = DemoBands::at(x, 10);
        ASSERT_EQ(b.size(), 10u);
        for (float v : b) {
            EXPECT_GE(v, 0.f);
            EXPECT_LE(v, 1.f);
        }
    }
    // x = 0: c = 0.7 * 0.35 * 0.85; band 0 = c * (0.45 * 0 + 0.55) + 0.15.
    const double c = 0.7 * 0.35 * 0.85;
    EXPECT_NEAR(DemoBands::at(0, 1)[0], c * 0.55 + 0.15, 1e-6);
}

TEST(LevelBars, HeightsRiseQuicklyAndFallSlowly) {
    platform::TimePoint t0{};
    BarHeights h;
    h.resize(2, 2, t0);
    h.setNow({2, 10}, t0);
    h.animateTo({10, 2}, t0);
    const auto mid = t0 + platform::seconds(0.09);
    EXPECT_DOUBLE_EQ(h.at(mid)[0], 10) << "rise done in 0.09 s";
    EXPECT_GT(h.at(mid)[1], 2) << "fall still running";
    EXPECT_DOUBLE_EQ(h.at(t0 + platform::seconds(0.22))[1], 2);
    EXPECT_FALSE(h.animating(t0 + platform::seconds(0.3)));
}

TEST(Theme, ChromeAndPalette) {
    EXPECT_FALSE((PillChrome{Prefs::PillLook::black, Prefs::PillShadow::soft}.hasGlass()));
    EXPECT_TRUE((PillChrome{Prefs::PillLook::glass, Prefs::PillShadow::soft}.hasGlass()));
    EXPECT_DOUBLE_EQ((PillChrome{Prefs::PillLook::glass, {}}.tintOpacity()), 0.30);
    EXPECT_DOUBLE_EQ((PillChrome{Prefs::PillLook::dark, {}}.tintOpacity()), 0.62);
    EXPECT_DOUBLE_EQ((PillChrome{Prefs::PillLook::black, {}}.tintOpacity()), 0.96);
    EXPECT_DOUBLE_EQ((PillChrome{Prefs::PillLook::dark, {}}.rimTopOpacity()), 0.14);
    EXPECT_DOUBLE_EQ((PillChrome{Prefs::PillLook::glass, {}}.rimTopOpacity()), 0.22);
    const auto none = PillChrome{{}, Prefs::PillShadow::none}.shadows();
    EXPECT_EQ(none[0], (Shadow{0, 0, 0}));
    EXPECT_EQ(none[1], (Shadow{0, 0, 0}));
    EXPECT_EQ((PillChrome{{}, Prefs::PillShadow::strong}.shadows()[0]), (Shadow{0.45, 26, 10}));
    EXPECT_EQ((PillChrome{{}, Prefs::PillShadow::soft}.shadows()[1]), (Shadow{0.16, 2, 1}));
    EXPECT_EQ(PillChrome::height, 38);
    EXPECT_EQ(PillChrome::width(100), 128);

    EXPECT_EQ(Theme::color(Prefs::Accent::mono), Theme::onGlass);
    EXPECT_EQ(Theme::color(Prefs::Accent::system, Rgba{0.1, 0.2, 0.3, 1}), (Rgba{0.1, 0.2, 0.3, 1}));
    EXPECT_EQ(Theme::color(Prefs::Accent::amber), (Rgba{1.0, 0.72, 0.35, 1}));
    EXPECT_EQ(Theme::onGlassDim.a, 0.62);

    const BlurFade gone{1};
    EXPECT_EQ(gone.opacity(), 0);
    EXPECT_EQ(gone.blurRadius(), 6);
    EXPECT_NEAR(gone.scale(), 0.95, 1e-12);
    EXPECT_EQ(BlurFade{0}.scale(), 1);

    EXPECT_EQ(Theme::quick.progress(0.16), 1);
    EXPECT_NEAR(Theme::spring.progress(3), 1, 1e-3);
    EXPECT_EQ(Theme::spring.progress(0), 0);
    EXPECT_LT(Theme::springSoft.progress(0.1), Theme::spring.progress(0.1)) << "the soft spring is slower";
}

TEST(LevelBars, RepeatedFramesDoNotRestartTheMove) {
    // The pill repaints at 60 Hz with the same band frame; the bars must still arrive.
    platform::TimePoint t0{};
    BarHeights h;
    h.resize(1, 2, t0);
    h.animateTo({10}, t0);
    for (int k = 1; k <= 5; ++k) h.animateTo({10}, t0 + platform::seconds(0.016 * k));
    EXPECT_DOUBLE_EQ(h.at(t0 + platform::seconds(0.09))[0], 10);
    EXPECT_FALSE(h.animating(t0 + platform::seconds(0.1)));
}

TEST(LevelBars, ChangingTheCountKeepsTheShape) {
    platform::TimePoint t0{};
    BarHeights h;
    h.regrid(3, 2, t0);
    EXPECT_EQ(h.at(t0), (std::vector<double>{2, 2, 2})) << "no old bars: all start at 2";
    h.setNow({4, 9, 6}, t0);
    h.regrid(5, 2, t0);
    // New bar i borrows old bar trunc(i / 4 * 2): 0, 0, 1, 1, 2.
    EXPECT_EQ(h.at(t0), (std::vector<double>{4, 4, 9, 9, 6}));
    h.regrid(2, 2, t0);
    // Fewer than three bars: t = i, so old bars 0 and the last.
    EXPECT_EQ(h.at(t0), (std::vector<double>{4, 6}));
}

TEST(Theme, EveryAccentAndTheCurvesOfTheAnimations) {
    const Rgba highlight{0.1, 0.2, 0.3, 1};
    for (auto [accent, colour] : std::vector<std::pair<Prefs::Accent, Rgba>>{
             {Prefs::Accent::mono, Theme::onGlass},
             {Prefs::Accent::system, highlight},
             {Prefs::Accent::blue, {0.35, 0.62, 1.0, 1}},
             {Prefs::Accent::purple, {0.72, 0.55, 1.0, 1}},
             {Prefs::Accent::pink, {1.0, 0.5, 0.7, 1}},
             {Prefs::Accent::green, {0.4, 0.85, 0.55, 1}},
             {Prefs::Accent::amber, {1.0, 0.72, 0.35, 1}}})
        EXPECT_EQ(Theme::color(accent, highlight), colour) << toString(accent);
    EXPECT_EQ(Theme::color(Prefs::Accent::system), Theme::onGlass) << "white without a desktop highlight";

    // The quick curve eases out over 0.16 s: three quarters at half time.
    EXPECT_NEAR(Theme::quick.progress(0.08), 0.75, 1e-12);
    EXPECT_NEAR(Theme::quick.progress(0.04), 1 - 0.75 * 0.75, 1e-12);
    EXPECT_EQ(Theme::quick.progress(0.2), 1);
    EXPECT_EQ(Theme::quick.settleTime(), 0.16);
    // Springs: an underdamped step response; settled after 7 / (damping x 2 pi / response).
    for (const Animation* a : {&Theme::spring, &Theme::springSoft}) {
        const double omega = 2 * std::numbers::pi / a->response, z = a->damping;
        const double wd = omega * std::sqrt(1 - z * z);
        for (double t : {0.05, 0.1, 0.2, 0.4})
            EXPECT_NEAR(a->progress(t), 1 - std::exp(-z * omega * t) * (std::cos(wd * t) + z * omega / wd * std::sin(wd * t)), 1e-12)
                << a->response << " at " << t;
        EXPECT_NEAR(a->settleTime(), 7 / (z * omega), 1e-12);
        EXPECT_EQ(a->progress(-1), 0);
    }
    EXPECT_EQ(Theme::spring, (Animation{Animation::Kind::spring, 0.42, 0.8}));
    EXPECT_EQ(Theme::springSoft, (Animation{Animation::Kind::spring, 0.52, 0.86}));
    // A critically damped spring has no overshoot.
    const Animation critical{Animation::Kind::spring, 0.5, 1};
    const double omega = 2 * std::numbers::pi / 0.5;
    EXPECT_NEAR(critical.progress(0.1), 1 - std::exp(-omega * 0.1) * (1 + omega * 0.1), 1e-12);
}

TEST(LevelBars, MovesEaseOutAndTheDemoFollowsItsWaves) {
    // Halfway through a move seven eighths of the way are done (a cubic ease-out).
    platform::TimePoint t0{};
    BarHeights h;
    h.resize(2, 2, t0);
    h.setNow({2, 10}, t0);
    h.animateTo({10, 2}, t0);
    EXPECT_NEAR(h.at(t0 + platform::seconds(BarHeights::riseSeconds / 2))[0], 2 + 8 * 0.875, 1e-9);
    EXPECT_NEAR(h.at(t0 + platform::seconds(BarHeights::fallSeconds / 2))[1], 10 - 8 * 0.875, 1e-9);
    EXPECT_NEAR(h.at(t0 + platform::seconds(BarHeights::fallSeconds / 4))[1], 10 - 8 * (1 - std::pow(0.75, 3)), 1e-9);

    // The demo: the middle bar of five (the silhouette's 0.74 peak) at t = 1 s.
    const double t = 1;
    const auto d = LevelBars::demoHeights(5, 2.5, 20, t);
    EXPECT_NEAR(d[2], (1 + 0.12 * std::sin(2.3 * t + 0.9 * 2)) * (0.9 + 0.1 * std::sin(1.1 * t)) * 20 * 0.9, 1e-9);
    // The demo's bands at x = 0.3, every one of ten.
    const double x = 0.3;
    const double c = (0.3 * std::sin(0.9 * x) + 0.7) * (0.65 * std::max(std::sin(4.2 * x), 0.0) + 0.35) * 0.85;
    const auto bands = DemoBands::at(x, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(bands[std::size_t(i)], std::clamp((1 - 0.055 * i) * (c * (0.45 * std::sin(2.7 * x + 1.1 * i) + 0.55) + 0.15), 0.0, 1.0), 1e-6) << i;
}

TEST(LevelBars, BreathingFollowsTheSilhouetteWithASmoothStepAndOneDurationCanServeEveryMove) {
    const auto shape = BrandWave::silhouette(18);
    const auto base = LevelBars::breathingBase(18, 20);
    ASSERT_EQ(base.size(), shape.size());
    for (std::size_t i = 0; i < base.size(); ++i) EXPECT_NEAR(base[i], std::max(20 * 0.34 * shape[i], 2.0), 1e-12) << i;
    // 0.8 to 1.2 times the base along a smooth step: half way at 0.8 s, x = 1/4 at 0.4 s.
    EXPECT_NEAR(LevelBars::breathingHeight(10, 0, 0.8), 10, 1e-9);
    EXPECT_NEAR(LevelBars::breathingHeight(10, 0, 0.4), 10 * (0.8 + 0.4 * (0.0625 * 2.5)), 1e-9);
    EXPECT_NEAR(LevelBars::breathingHeight(10, 0, 2.8), LevelBars::breathingHeight(10, 0, 0.4), 1e-9) << "and back";
    EXPECT_NEAR(LevelBars::breathingHeight(10, 0, 1.8), LevelBars::breathingHeight(10, 0, 1.4), 1e-9)
        << "back down at once after the top";
    EXPECT_NEAR(LevelBars::breathingHeight(10, 0, -1), 8, 1e-9) << "no time before the start";

    // Without per-bar durations a fall moves as fast as a rise.
    platform::TimePoint t0{};
    BarHeights h;
    h.resize(2, 2, t0);
    h.setNow({2, 10}, t0);
    h.animateTo({10, 2}, t0, false);
    EXPECT_EQ(h.at(t0 + platform::seconds(BarHeights::riseSeconds)), (std::vector<double>{10, 2}));
    EXPECT_EQ(h.size(), 2u);
}

TEST(LevelBars, BarsAtRestAreStillAndAMoveTakesOnlyTheBarsThereAre) {
    platform::TimePoint t0{};
    const auto later = [&](double s) { return t0 + platform::seconds(s); };
    BarHeights h;
    h.resize(3, 2, t0);
    EXPECT_FALSE(h.animating(t0)) << "resized bars are at rest";
    h.regrid(4, 2, t0);
    EXPECT_FALSE(h.animating(t0)) << "and so are regridded ones";
    h.setNow({1, 2, 3, 4}, t0);
    EXPECT_FALSE(h.animating(t0));
    h.animateTo({5, 6, 7, 8, 9}, t0);  // one target more than there are bars
    EXPECT_EQ(h.size(), 4u);
    EXPECT_EQ(h.at(later(1)), (std::vector<double>{5, 6, 7, 8}));
    h.animateTo({1}, later(1));  // fewer: the others stay where they are
    EXPECT_EQ(h.at(later(2)), (std::vector<double>{1, 6, 7, 8}));
    h.setNow({3, 3, 3, 3, 3}, later(2));
    EXPECT_EQ(h.at(later(2)), (std::vector<double>{3, 3, 3, 3}));
    h.setNow({9}, later(2));
    EXPECT_EQ(h.at(later(2)), (std::vector<double>{9, 3, 3, 3}));
}

TEST(LevelBars, AMoveIsOverAtItsDuration) {
    platform::TimePoint t0{};
    BarHeights h;
    h.resize(2, 2, t0);
    h.animateTo({10, 2}, t0);
    EXPECT_TRUE(h.animating(t0 + platform::seconds(BarHeights::riseSeconds / 2)));
    EXPECT_FALSE(h.animating(t0 + platform::seconds(BarHeights::riseSeconds))) << "done, at its target";
    EXPECT_EQ(h.at(t0 + platform::seconds(BarHeights::riseSeconds))[0], 10);
}

TEST(LevelBars, ThreeBarsFromTwoAndAMoveToWhereABarIsNowIsNoRise) {
    platform::TimePoint t0{};
    BarHeights h;
    h.resize(2, 2, t0);
    h.setNow({4, 9}, t0);
    h.regrid(3, 2, t0);
    // New bar i borrows old bar trunc(i / 2 x 1): 0, 0, 1.
    EXPECT_EQ(h.at(t0), (std::vector<double>{4, 4, 9}));

    // A bar falling from 10 to 2, sent on to the height it has reached: not below it, so not a
    // rise; it takes the slow fall's time.
    BarHeights f;
    f.resize(1, 10, t0);
    f.animateTo({2}, t0);
    const auto t1 = t0 + platform::seconds(0.05);
    f.animateTo(f.at(t1), t1);
    EXPECT_TRUE(f.animating(t1 + platform::seconds(BarHeights::riseSeconds + 0.02)));
    EXPECT_FALSE(f.animating(t1 + platform::seconds(BarHeights::fallSeconds)));
}

TEST(LevelBars, TheDemoGivesOneHeightForEveryBar) {
    for (int bars : {1, 5, 18, 32}) {
        SCOPED_TRACE(bars);
        EXPECT_EQ(LevelBars::demoHeights(bars, 2.5, 20, 0.7).size(), std::size_t(bars));
        EXPECT_EQ(LevelBars::breathingBase(bars, 20).size(), std::size_t(bars));
    }
}
