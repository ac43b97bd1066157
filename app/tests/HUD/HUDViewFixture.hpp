#pragma once

// The indicator's view for widget tests: on the offscreen platform, with a manual main queue and
// a virtual clock, the models warm, counting the copy and dismiss calls it makes.

#include "app/HUD/HUDView.hpp"
#include "app/Support/Prefs.hpp"

#include "GuiTestSupport.hpp"
#include "TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace hudtest {

class HUDViewFixture : public ::testing::Test {
protected:
    wendlow::test::TestEnvironment env;
    GuiApp gui{false};
    platform::ManualMainQueue queue;
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    wendlow::AppState state{&queue};
    int copies = 0, dismissals = 0;
    std::unique_ptr<wendlow::HUDView> view;

    void SetUp() override {
        wendlow::Prefs::registerDefaults();
        setPreferences();
        state.warm = wendlow::WarmProgress{wendlow::WarmProgress::Phase::ready, 1};
        view = std::make_unique<wendlow::HUDView>(state, [this] { ++copies; }, [this] { ++dismissals; }, clock, &queue);
        view->show();
    }
    // Preferences a suite wants before the view is made (after the defaults).
    virtual void setPreferences() {}

    void advanceClock(double s) {
        clock->advance(platform::seconds(s));
        queue.drain();
    }
    void set(wendlow::AppState::Phase phase) {
        state.phase = std::move(phase);
        queue.drain();
    }
};

}  // namespace hudtest
