#include "app/UI/StatusItemController.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include "../HUD/GuiTestSupport.hpp"
#include "TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QMenu>

using namespace wendlow;
using P = AppState::Phase;

namespace {
class StatusItemTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    hudtest::GuiApp gui{false};
    platform::ManualMainQueue queue;
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    AppState state{&queue};
    std::unique_ptr<StatusItemController> item;
    void SetUp() override {
        Prefs::registerDefaults();
        state.warm = WarmProgress{WarmProgress::Phase::ready, 1};
        item = std::make_unique<StatusItemController>(state, nullptr,
                                                      StatusItemController::Environment{clock, &queue, true});
        queue.drain();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            clock->advance(platform::milliseconds(30));
            queue.drain();
        }
    }
};
}  // namespace

TEST_F(StatusItemTest, LooksAndLabelsFollowPhaseAndPause) {
    EXPECT_FALSE(item->hasTray()) << "the test desktop has no tray";
    EXPECT_EQ(item->accessibilityLabel(), "Wendlow");
    state.phase = P::listening(false);
    queue.drain();
    EXPECT_EQ(item->accessibilityLabel(), "Wendlow, listening");
    frames(4);
    const auto partWay = item->shown();
    EXPECT_NE(partWay, MenuBarIcon::Look::listening());
    EXPECT_GT(partWay.heights[3], BrandWave::glyphHeights()[3]);
    // A second change within 240 ms starts from where the first had got to.
    state.paused = true;
    queue.drain();
    EXPECT_EQ(item->accessibilityLabel(), "Wendlow, paused");
    frames(1);
    const double w = std::pow(1 - 1.0 / 8, 3);
    EXPECT_NEAR(item->shown().heights[3],
                partWay.heights[3] + (1 - w) * (MenuBarIcon::pausedHeights()[3] - partWay.heights[3]), 1e-9);
    frames(8);
    EXPECT_EQ(item->shown(), MenuBarIcon::Look::paused());

    state.paused = false;
    state.phase = P::processing();
    queue.drain();
    frames(9);
    EXPECT_EQ(item->accessibilityLabel(), "Wendlow, typing");
    EXPECT_EQ(item->shown(), MenuBarIcon::Look::processing());
    state.phase = P::done("x");
    queue.drain();
    frames(9);
    EXPECT_EQ(item->shown(), MenuBarIcon::Look::resting());
    state.phase = P::idle();
    queue.drain();
    EXPECT_EQ(clock->pendingTimers(), 0) << "the same look only refreshes the label";
}

TEST_F(StatusItemTest, MenuIsRebuiltOnEachOpeningAndPauseToggles) {
    item->menuNeedsUpdate();
    QStringList titles;
    for (QAction* a : item->menu()->actions()) titles << (a->isSeparator() ? "---" : a->text());
    EXPECT_EQ(titles, (QStringList{"Hold 🌐 to dictate", "---", "Open Wendlow", "Pause", "---", "Dictionary…",
                                   "Settings…", "Help", "---", "Quit Wendlow"}));
    EXPECT_FALSE(item->menu()->actions()[0]->isEnabled());
    EXPECT_EQ(item->menu()->actions()[3]->shortcut(), QKeySequence("Ctrl+P"));
    item->menu()->actions()[3]->trigger();
    EXPECT_TRUE(state.paused.get());
    item->menuNeedsUpdate();
    EXPECT_EQ(item->menu()->actions()[0]->text(), "Paused");
    EXPECT_EQ(item->menu()->actions()[3]->text(), "Resume");
    EXPECT_EQ(item->menu()->actions().size(), 10) << "the old items are removed";
    state.accessibilityMissing = true;
    item->menuNeedsUpdate();
    EXPECT_TRUE(item->menu()->actions()[0]->isEnabled());
}

TEST_F(StatusItemTest, HidingTheIconByPreferenceWorksAtOnce) {
    EXPECT_TRUE(item->itemVisible());
    platform::Defaults::standard().set(Prefs::Key::showMenuBarIcon, false);
    ASSERT_GT(queue.drainWaiting(std::chrono::milliseconds(2000)), 0);
    EXPECT_FALSE(item->itemVisible());
    platform::Defaults::standard().set(Prefs::Key::showMenuBarIcon, true);
    ASSERT_GT(queue.drainWaiting(std::chrono::milliseconds(2000)), 0);
    EXPECT_TRUE(item->itemVisible());
    // The controller keeps following the state meanwhile.
    state.phase = P::listening(true);
    queue.drain();
    EXPECT_EQ(item->accessibilityLabel(), "Wendlow, listening");
}
