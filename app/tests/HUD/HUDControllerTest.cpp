#include "app/HUD/HUDController.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include "TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace wendlow;

namespace {

struct FakePanel : HUDPanel {
    std::vector<std::string>* log;
    platform::ScreenRect frame;
    bool visible = false;
    bool ignores = true;
    explicit FakePanel(std::vector<std::string>* l) : log(l) {}
    void setFrame(const platform::ScreenRect& f) override { frame = f; }
    void orderFrontRegardless() override {
        visible = true;
        log->push_back("front");
    }
    void orderOut() override {
        visible = false;
        log->push_back("out");
    }
    void setIgnoresMouseEvents(bool i) override { ignores = i; }
    bool isVisible() const override { return visible; }
};

struct FakeScreens : HUDScreens {
    std::vector<ScreenInfo> list;
    std::optional<ScreenPoint> mouse;
    std::vector<ScreenInfo> screens() const override { return list; }
    std::optional<ScreenPoint> mouseLocation() const override { return mouse; }
    // The main screen when set, else the first one listed.
    std::optional<std::optional<std::size_t>> main;
    std::optional<std::size_t> mainScreen() const override {
        if (main) return *main;
        return list.empty() ? std::nullopt : std::optional<std::size_t>(0);
    }
};

// Two screens side by side: 1280 x 800 (a 30-point panel at the top) and 1920 x 1080 on
// its right, a little lower.
ScreenInfo left{{0, 0, 1280, 800}, {0, 30, 1280, 770}};
ScreenInfo right{{1280, 100, 1920, 1080}, {1280, 100, 1920, 1040}};

class HUDControllerTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    platform::ManualMainQueue queue;
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::vector<std::string> log;
    AppState state{&queue};
    FakePanel* panel = nullptr;
    int made = 0;
    std::unique_ptr<HUDController> hud;

    void SetUp() override {
        Prefs::registerDefaults();
        screens->list = {left, right};
        hud = std::make_unique<HUDController>(
            state, HUDController::Environment{clock, &queue, screens, [this](AppState&) {
                                                  ++made;
                                                  auto p = std::make_unique<FakePanel>(&log);
                                                  panel = p.get();
                                                  return p;
                                              }});
    }
    void advance(double s) {
        clock->advance(platform::seconds(s));
        queue.drain();
    }
};

}  // namespace

TEST_F(HUDControllerTest, LandsOnTheScreenHoldingMostOfTheTargetAtEachPosition) {
    // The window overlaps both screens, more of it on the right one.
    const platform::ScreenRect target{1000, 200, 600, 400};
    struct Case {
        Prefs::HUDPosition position;
        platform::ScreenRect onRight;
    };
    const std::vector<Case> cases{
        {Prefs::HUDPosition::topLeft, {1280, 100, 720, 120}},
        {Prefs::HUDPosition::topCenter, {1280 + 960 - 360, 100, 720, 120}},
        {Prefs::HUDPosition::topRight, {1280 + 1920 - 720, 100, 720, 120}},
        {Prefs::HUDPosition::bottomLeft, {1280, 1140 - 120, 720, 120}},
        {Prefs::HUDPosition::bottomCenter, {1280 + 960 - 360, 1140 - 120, 720, 120}},
        {Prefs::HUDPosition::bottomRight, {1280 + 1920 - 720, 1140 - 120, 720, 120}},
    };
    for (const auto& c : cases) {
        platform::Defaults::standard().set(Prefs::Key::hudPosition, toString(c.position));
        hud->present(target);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->frame, c.onRight) << toString(c.position);
        EXPECT_TRUE(panel->visible);
        // Mostly on the left screen: the panel moves there, at the top of its free area.
        hud->present(platform::ScreenRect{900, 200, 600, 400});
        const auto expected = HUDGeometry::panelFrame(left.available, c.position);
        EXPECT_EQ(panel->frame, expected) << toString(c.position);
        EXPECT_EQ(panel->frame.y, Prefs::isTop(c.position) ? 30 : 800 - 120);
    }
    EXPECT_EQ(made, 1) << "the panel is made once and reused";
}

TEST_F(HUDControllerTest, ScreenPickers) {
    // Equal parts: the screen listed first.
    EXPECT_EQ(hud->screen(platform::ScreenRect{1180, 200, 200, 100}), 0u);
    // Touching along an edge only is never chosen.
    EXPECT_EQ(hud->screen(platform::ScreenRect{1280, 0, 100, 50}), std::nullopt);
    EXPECT_EQ(hud->screen(std::nullopt), std::nullopt);
    screens->mouse = ScreenPoint{2000, 500};
    EXPECT_EQ(hud->screenUnderMouse(), 1u);
    screens->mouse = ScreenPoint{-50, -50};
    EXPECT_EQ(hud->screenUnderMouse(), std::nullopt);

    // No frame: the screen under the pointer; pointer nowhere: the main screen.
    screens->mouse = ScreenPoint{2000, 500};
    hud->present(std::nullopt);
    EXPECT_EQ(panel->frame.x, 1280 + 960 - 360);
    screens->mouse = std::nullopt;
    hud->present(std::nullopt);
    EXPECT_EQ(panel->frame.x, 640 - 360);
}

TEST_F(HUDControllerTest, StackedScreensArePickedByVerticalOverlapAndByTheirTopRow) {
    // A 1280 x 800 screen above a 1920 x 1080 one.
    screens->list = {ScreenInfo{{0, 0, 1280, 800}, {0, 30, 1280, 770}},
                     ScreenInfo{{0, 800, 1920, 1080}, {0, 800, 1920, 1080}}};
    // 100 points of the window on the upper screen, 300 on the lower one.
    EXPECT_EQ(hud->screen(platform::ScreenRect{100, 700, 600, 400}), 1u);
    EXPECT_EQ(hud->screen(platform::ScreenRect{100, 500, 600, 400}), 0u);
    // A pointer on a screen's first row is on that screen.
    screens->mouse = ScreenPoint{100, 800};
    EXPECT_EQ(hud->screenUnderMouse(), 1u);
    screens->mouse = ScreenPoint{0, 0};
    EXPECT_EQ(hud->screenUnderMouse(), 0u);
    screens->mouse = ScreenPoint{100, 799.5};
    EXPECT_EQ(hud->screenUnderMouse(), 0u);
}

TEST_F(HUDControllerTest, PlacementOnAVisibleFrame) {
    // A free area of 800 x 560 at the origin (y downwards here).
    const platform::ScreenRect v{0, 0, 800, 560};
    EXPECT_EQ(HUDGeometry::panelFrame(v, Prefs::HUDPosition::bottomCenter), (platform::ScreenRect{40, 440, 720, 120}));
    EXPECT_EQ(HUDGeometry::panelFrame(v, Prefs::HUDPosition::topRight), (platform::ScreenRect{80, 0, 720, 120}));
    EXPECT_EQ(HUDGeometry::panelFrame(v, Prefs::HUDPosition::topLeft), (platform::ScreenRect{0, 0, 720, 120}));
}

TEST_F(HUDControllerTest, NoScreensMakesThePanelButShowsNothing) {
    screens->list.clear();
    hud->present(platform::ScreenRect{0, 0, 10, 10});
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->visible);
    EXPECT_TRUE(log.empty());
}

TEST_F(HUDControllerTest, HidesHalfASecondAfterIdle) {
    state.phase = AppState::Phase::listening(false);
    hud->present(platform::ScreenRect{0, 0, 100, 100});
    queue.drain();
    EXPECT_FALSE(panel->ignores) << "clickable while something shows";
    state.phase = AppState::Phase::idle();
    queue.drain();
    EXPECT_TRUE(panel->ignores);
    hud->dismiss();
    advance(0.47);
    EXPECT_TRUE(panel->visible);
    advance(0.02);
    EXPECT_FALSE(panel->visible);
}

TEST_F(HUDControllerTest, PresentDuringTheWaitKeepsThePanel) {
    hud->present(platform::ScreenRect{0, 0, 100, 100});
    hud->dismiss();
    advance(0.3);
    hud->present(platform::ScreenRect{0, 0, 100, 100});
    advance(1.0);
    EXPECT_TRUE(panel->visible);
}

TEST_F(HUDControllerTest, SecondDismissRestartsTheWaitAndANewPhaseKeepsThePanel) {
    hud->present(platform::ScreenRect{0, 0, 100, 100});
    hud->dismiss();
    advance(0.3);
    hud->dismiss();
    advance(0.4);
    EXPECT_TRUE(panel->visible) << "0.48 s counts from the second call";
    advance(0.1);
    EXPECT_FALSE(panel->visible);

    hud->present(platform::ScreenRect{0, 0, 100, 100});
    hud->dismiss();
    state.phase = AppState::Phase::listening(false);
    advance(0.5);
    EXPECT_TRUE(panel->visible) << "not idle when the wait ends";
}

TEST_F(HUDControllerTest, ControlsCallTheCurrentActions) {
    int copies = 0, dismissals = 0;
    hud->present(platform::ScreenRect{0, 0, 100, 100});
    hud->onCopy = [&] { ++copies; };
    hud->onDismiss = [&] { ++dismissals; };
    panel->onCopy();
    panel->onDismiss();
    panel->onDismiss();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(dismissals, 2);
    auto keep = panel;
    (void)keep;
}

TEST_F(HUDControllerTest, AHideOrAPhaseDueAfterTheIndicatorIsGoneDoesNothing) {
    // Quitting while the hide wait has just ended, or a phase change is on its way, leaves
    // work on the queue for an indicator that no longer exists.
    hud->present(platform::ScreenRect{0, 0, 100, 100});
    hud->dismiss();
    clock->advance(platform::seconds(HUDController::hideDelaySeconds + 0.1));  // the hide is posted
    state.phase = AppState::Phase::listening(false);                        // and so is the phase
    hud.reset();
    queue.drain();
    EXPECT_EQ(log, std::vector<std::string>{"front"});
}

TEST_F(HUDControllerTest, WithoutAMainScreenOnTheListThePanelGoesToTheFirstScreen) {
    screens->mouse = std::nullopt;  // no target and the pointer on no screen
    const auto onFirst = HUDGeometry::panelFrame(left.available, Prefs::hudPosition());
    for (std::optional<std::size_t> main : {std::optional<std::size_t>(), std::optional<std::size_t>(2)}) {
        SCOPED_TRACE(main ? "a main screen past the list" : "no main screen");
        screens->main = main;
        hud->present(std::nullopt);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->frame, onFirst);
        EXPECT_TRUE(panel->visible);
        panel->frame = {};
    }
    // A main screen named while the list is empty: still nothing to show on.
    screens->list.clear();
    screens->main = std::optional<std::size_t>(0);
    panel->visible = false;
    log.clear();
    hud->present(std::nullopt);
    EXPECT_FALSE(panel->visible);
    EXPECT_TRUE(log.empty());
}

TEST_F(HUDControllerTest, AnyOverlapAtAllPutsThePanelOnThatScreen) {
    // Nothing of these windows is on the left screen; a point square or a quarter of one of
    // them lies on the right screen's top-left corner.
    EXPECT_EQ(hud->screen(platform::ScreenRect{1280, 100, 1, 1}), 1u);
    EXPECT_EQ(hud->screen(platform::ScreenRect{1280, 99.5, 0.5, 1}), 1u);
    EXPECT_EQ(hud->screen(platform::ScreenRect{1279, 1180, 1, 1}), std::nullopt) << "touching its bottom-left corner only";
    // The pointer on the right screen's first column is on the right screen, not the left one.
    screens->mouse = ScreenPoint{1280, 500};
    EXPECT_EQ(hud->screenUnderMouse(), 1u);
    screens->mouse = ScreenPoint{1279.5, 500};
    EXPECT_EQ(hud->screenUnderMouse(), 0u);
}
