#include "app/HUD/HUDController.hpp"

#include "app/Support/Prefs.hpp"

namespace wendlow {

HUDController::HUDController(AppState& state, Environment env)
    : state_(state), env_(std::move(env)), self_(std::make_shared<HUDController*>(this)) {
    if (!env_.clock) env_.clock = platform::Clock::steady();
    watchPhase();
}

HUDController::~HUDController() {
    *self_ = nullptr;
    hideTimer_.cancel();
}

platform::MainQueue& HUDController::queue() const { return env_.queue ? *env_.queue : platform::MainQueue::shared(); }

std::optional<std::size_t> HUDController::screen(const std::optional<platform::ScreenRect>& containing) const {
    if (!env_.screens) return std::nullopt;
    return HUDGeometry::screenContaining(containing, env_.screens->screens());
}

std::optional<std::size_t> HUDController::screenUnderMouse() const {
    if (!env_.screens) return std::nullopt;
    return HUDGeometry::screenAt(env_.screens->mouseLocation(), env_.screens->screens());
}

void HUDController::makeWindow() {
    window_ = env_.makePanel(state_);
    std::weak_ptr<HUDController*> weak = self_;
    window_->onCopy = [weak] {
        if (auto s = weak.lock(); s && *s) (*s)->onCopy();
    };
    window_->onDismiss = [weak] {
        if (auto s = weak.lock(); s && *s) (*s)->onDismiss();
    };
}

void HUDController::present(const std::optional<platform::ScreenRect>& frame) {
    if (hideCancelled_) *hideCancelled_ = true;
    hideTimer_.cancel();
    if (!window_) makeWindow();
    const auto screens = env_.screens ? env_.screens->screens() : std::vector<ScreenInfo>{};
    auto chosen = screen(frame);
    if (!chosen) chosen = screenUnderMouse();
    if (!chosen && env_.screens) chosen = env_.screens->mainScreen();
    if ((!chosen || *chosen >= screens.size()) && !screens.empty()) chosen = 0;
    if (!chosen || *chosen >= screens.size()) return;
    window_->setFrame(HUDGeometry::panelFrame(screens[*chosen].available, Prefs::hudPosition()));
    window_->orderFrontRegardless();
}

void HUDController::dismiss() {
    if (hideCancelled_) *hideCancelled_ = true;
    hideTimer_.cancel();
    auto cancelled = std::make_shared<bool>(false);
    hideCancelled_ = cancelled;
    std::weak_ptr<HUDController*> weak = self_;
    platform::MainQueue* q = &queue();
    hideTimer_ = env_.clock->schedule(platform::seconds(hideDelaySeconds), [weak, cancelled, q] {
        q->post([weak, cancelled] {
            auto s = weak.lock();
            if (!s || !*s || *cancelled) return;
            HUDController& c = **s;
            if (c.window_ && c.state_.phase.get().is<AppState::Phase::Idle>()) c.window_->orderOut();
        });
    });
}

void HUDController::watchPhase() {
    std::weak_ptr<HUDController*> weak = self_;
    phaseWatch_ = state_.phase.subscribe([weak, this](const AppState::Phase&) {
        queue().post([weak] {
            auto s = weak.lock();
            if (!s || !*s) return;
            HUDController& c = **s;
            if (c.window_) c.window_->setIgnoresMouseEvents(c.state_.phase.get().is<AppState::Phase::Idle>());
        });
    });
}

}  // namespace wendlow

#include "app/HUD/HUDWindow.hpp"

namespace wendlow {

HUDController::HUDController(AppState& state)
    : HUDController(state, Environment{platform::Clock::steady(), nullptr, std::make_shared<QtScreens>(),
                                       [](AppState& s) { return std::make_unique<HUDWindow>(s); }}) {}

}  // namespace wendlow
