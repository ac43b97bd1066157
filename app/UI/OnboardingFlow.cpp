#include "app/UI/OnboardingFlow.hpp"

#include "app/Capture/Shortcut.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/Notifications.hpp"
#include "app/Support/Permissions.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

namespace wendlow {

namespace {

bool isBlankIgnoringLineBreaks(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

MicAccess fromPermissions(Permissions::Mic m) {
    switch (m) {
        case Permissions::Mic::granted: return MicAccess::granted;
        case Permissions::Mic::denied: return MicAccess::denied;
        case Permissions::Mic::undetermined: return MicAccess::undetermined;
    }
    return MicAccess::undetermined;
}

}  // namespace

OnboardingServices OnboardingServices::desktop(std::function<void()> relaunch) {
    return {[] { return fromPermissions(Permissions::mic()); },
            [] { Permissions::requestMic(); },
            [] { return Permissions::accessibilityTrusted(); },
            [] { Permissions::promptAccessibility(); },
            [](const std::string& link) { Permissions::open(link); },
            std::move(relaunch)};
}

OnboardingFlow::OnboardingFlow(AppState& state, bool revisiting, OnboardingServices services,
                               std::shared_ptr<platform::Clock> clock, platform::MainQueue* main,
                               platform::NotificationCenter* center)
    : state_(state),
      revisiting_(revisiting),
      services_(std::move(services)),
      clock_(clock ? std::move(clock) : platform::Clock::steady()),
      main_(main ? *main : platform::MainQueue::shared()),
      center_(center ? *center : platform::NotificationCenter::defaultCenter()) {
    if (services_.micStatus) mic_ = services_.micStatus();
    if (services_.accessibilityTrusted) ax_ = services_.accessibilityTrusted();
    warmSub_ = state_.warm.subscribe([this](const WarmProgress&) { notify(); });
    errorSub_ = state_.warmError.subscribe([this](const std::optional<std::string>&) { notify(); });
    briefSub_ = state_.warmErrorBrief.subscribe([this](const std::optional<WarmErrorBrief>&) { notify(); });
    // A shortcut recorded on the Shortcut step may let it be left: the footer follows.
    std::weak_ptr<bool> alive = alive_;
    defaultsSub_ = platform::Defaults::standard().didChange.subscribe([this, alive](const std::string& key) {
        if (key != Prefs::Key::customShortcut && key != Prefs::Key::trigger && !key.empty()) return;
        if (auto flag = alive.lock(); !flag || !*flag) return;
        main_.post([this, alive] {
            if (auto flag = alive.lock(); flag && *flag) notify();
        });
    });
}

OnboardingFlow::~OnboardingFlow() {
    *alive_ = false;
    roundTimer_.cancel();
    pauseTimer_.cancel();
}

std::string OnboardingFlow::trigger() const {
    return platform::Defaults::standard().string(Prefs::Key::trigger).value_or("fn");
}

std::string OnboardingFlow::triggerLabel() { return Shortcut::triggerLabel(); }

bool OnboardingFlow::canContinue() const {
    switch (step_) {
        case 0: return mic_ == MicAccess::granted;
        case 1: return ax_;
        // The Globe/Fn key only where the keyboard has one: without it there is nothing to hold.
        case 2: return Shortcut::onKeyboard(Shortcut::globe().keyCode) || shortcutChosen();
        // A failed warm-up has nothing left to wait for: the rest of the first run needs no model.
        case 3: return state_.warm.get().phase == WarmProgress::Phase::ready || state_.warmError.get().has_value();
        default: return true;
    }
}

std::array<bool, 5> OnboardingFlow::doneFlags() const {
    return {mic_ == MicAccess::granted, ax_, shortcutChosen(), state_.warm.get().phase == WarmProgress::Phase::ready,
            tried_};
}

// The trigger can be held: the Globe/Fn key where the keyboard has one, or a recorded custom
// shortcut.
bool OnboardingFlow::shortcutChosen() const {
    if (trigger() == "fn") return Shortcut::onKeyboard(Shortcut::globe().keyCode);
    return Shortcut::stored().has_value();
}

std::string OnboardingFlow::axHint() const {
    const std::string& name = Brand::name();
    if (askedAX_ && !ax_ && clock_->now() - *askedAX_ > platform::seconds(troubleshootSeconds))
        return "Turn on " + name + " in the Accessibility list that just opened. If the switch is already on and nothing "
               "happens, relaunch; if " + name + " isn't listed, press + and pick it from Applications.";
    return "Needed to notice the key you hold and to type the words into the app you're using. " + name +
           " never reads what's on your screen.";
}

OnboardingFlow::Card OnboardingFlow::card() const {
    const std::string& name = Brand::name();
    const auto done = doneFlags();
    Card c;
    c.done = done[static_cast<std::size_t>(step_)];
    switch (step_) {
        case 0:
            c.icon = "mic.fill";
            c.title = "Microphone";
            c.text = name + " listens only while you hold your shortcut. Audio never leaves this computer, and it is only "
                            "kept if you later turn on the audio option.";
            c.action = mic_ == MicAccess::denied ? "Open Settings" : "Allow microphone";
            break;
        case 1:
            c.icon = "hand.raised.fill";
            c.title = "Accessibility";
            c.text = axHint();
            c.action = "Allow Accessibility";
            if (askedAX_) c.secondary = "Relaunch " + name;
            break;
        case 2:
            c.icon = "keyboard";
            c.title = "Your shortcut";
            if (trigger() == "fn" && !Shortcut::onKeyboard(Shortcut::globe().keyCode)) {
                c.text = Shortcut::noGlobeKeyText;
                c.secondary = "Choose a shortcut";
            } else if (trigger() == "fn") {
                // No desktop here gives the Globe key a job of its own, so there is nothing to switch off.
                c.text = "Hold \U0001F310 (the Globe/Fn key) to dictate. Tap it twice to keep listening hands-free; "
                         "Esc cancels.";
            } else {
                c.text = "Press what you want to hold: a key, a chord like Alt+Super, or a combination like "
                         "Alt+Space. Tap it twice to keep listening hands-free; Esc cancels.";
            }
            break;
        case 3: {
            c.icon = "cpu";
            c.title = "Speech model";
            const auto& error = state_.warmError.get();
            const bool ready = state_.warm.get().phase == WarmProgress::Phase::ready;
            const auto& brief = state_.warmErrorBrief.get();
            if (error && brief) {
                // The short advice in the card, the whole text behind it.
                c.text = brief->advice + retriedNote();
                c.detail = *error;
            } else if (error) {
                c.text = *error + retriedNote();
            } else if (ready) {
                c.text = "Ready. Recognition runs on the processor; nothing is sent anywhere, ever.";
            } else {
                c.text = "The speech model is downloaded once, about 450 MB, then tuned for this computer's processor. "
                         "After this, dictation never needs the internet.";
            }
            if (!ready && !error) c.progress = state_.warm.get();
            if (error) c.action = "Retry";
            break;
        }
        case 4: {
            c.icon = "waveform";
            c.title = tried_ ? "That's it" : "Say something";
            const std::string label = triggerLabel();
            if (tried_)
                c.text = name + " lives in your system tray now (the small waveform in the panel). Hold " + label +
                         " in any app to dictate. History, dictionary and settings are one click away.";
            else
                c.text = "Click the box below, hold " + label + ", say a sentence, and let go.";
            break;
        }
        default: break;
    }
    return c;
}

// After "Retry": that it tried, and how often, so a warm-up that fails again at once still
// shows that something happened.
std::string OnboardingFlow::retriedNote() const {
    if (retries_ == 0) return {};
    if (retries_ == 1) return " Tried again; it still fails.";
    return " Tried again " + std::to_string(retries_) + " times; it still fails.";
}

OnboardingFlow::Footer OnboardingFlow::footer() const {
    Footer f;
    f.back = step_ >= 1;
    if (step_ == 4) {
        f.primary = (tried_ || revisiting_) ? "Done" : "Skip";
        f.prominent = tried_;
        f.key = tried_ ? FooterKey::returnKey : FooterKey::escapeKey;
        f.enabled = true;
    } else {
        f.primary = "Continue";
        f.prominent = true;
        f.key = FooterKey::returnKey;
        f.enabled = canContinue();
    }
    return f;
}

void OnboardingFlow::notify() {
    if (onChange) onChange();
}

void OnboardingFlow::setStep(int step) {
    step_ = step;
    if (step_ == 4) center_.post(wendlowArmHotkey);
    notify();
}

std::function<void()> OnboardingFlow::onMain(unsigned generation, void (OnboardingFlow::*member)(unsigned)) {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, generation, member] {
        main_.post([this, alive, generation, member] {
            auto flag = alive.lock();
            if (!flag || !*flag) return;
            (this->*member)(generation);
        });
    };
}

void OnboardingFlow::startPolling() {
    stopPolling();
    running_ = true;
    round(generation_);
}

void OnboardingFlow::stopPolling() {
    ++generation_;
    running_ = false;
    roundTimer_.cancel();
    pauseTimer_.cancel();
    // A cancelled pause ends at once; its step is still taken.
    if (auto target = std::exchange(pauseTarget_, std::nullopt)) setStep(*target);
}

void OnboardingFlow::scheduleRound(unsigned generation, double delay) {
    roundTimer_ = clock_->schedule(platform::seconds(delay), onMain(generation, &OnboardingFlow::round));
}

void OnboardingFlow::round(unsigned generation) {
    if (generation != generation_ || !running_) return;
    const MicAccess mic = services_.micStatus ? services_.micStatus() : mic_;
    const bool trusted = services_.accessibilityTrusted ? services_.accessibilityTrusted() : ax_;
    bool changed = false;
    if (mic != mic_) {
        mic_ = mic;
        changed = true;
    }
    if (trusted != ax_) {
        ax_ = trusted;
        changed = true;
    }
    // Past the 8 s mark the Accessibility card shows its troubleshooting text.
    if (askedAX_ && !trusted && clock_->now() - *askedAX_ > platform::seconds(troubleshootSeconds)) changed = true;
    if (changed) notify();

    if ((mic == MicAccess::granted && step_ == 0) || (step_ == 1 && trusted)) {
        pauseTarget_ = step_ == 0 ? 1 : 2;
        pauseTimer_ = clock_->schedule(platform::seconds(stepPauseSeconds), onMain(generation, &OnboardingFlow::afterPause));
        return;
    }
    scheduleRound(generation, pollSeconds);
}

void OnboardingFlow::afterPause(unsigned generation) {
    if (generation != generation_) return;
    if (auto target = std::exchange(pauseTarget_, std::nullopt)) setStep(*target);
    scheduleRound(generation, pollSeconds);
}

void OnboardingFlow::pressContinue() {
    if (step_ >= 4 || !canContinue()) return;
    setStep(step_ + 1);
}

void OnboardingFlow::pressBack() {
    if (step_ < 1) return;
    setStep(step_ - 1);
}

void OnboardingFlow::pressFinish() {
    if (step_ != 4) return;
    center_.post(wendlowOnboardingDone);
}

void OnboardingFlow::pressAction() {
    const Card c = card();
    if (c.done || !c.action) return;
    switch (step_) {
        case 0:
            if (mic_ == MicAccess::denied) {
                if (services_.open) services_.open(microphonePane);
            } else {
                if (services_.requestMic) services_.requestMic();
                if (services_.micStatus) mic_ = services_.micStatus();
                notify();
            }
            break;
        case 1:
            askedAX_ = clock_->now();
            if (services_.promptAccessibility) services_.promptAccessibility();
            if (services_.open) services_.open(accessibilityPane);
            notify();
            break;
        case 3:
            ++retries_;
            center_.post(wendlowRetryWarm);
            notify();
            break;
        default: break;
    }
}

void OnboardingFlow::pressSecondary() {
    const Card c = card();
    if (c.done || !c.secondary) return;
    if (step_ == 1) {
        if (services_.relaunch) services_.relaunch();
    } else if (step_ == 2) {
        setTrigger("custom");  // a keyboard without the Globe key: record one it has
    }
}

void OnboardingFlow::setTrigger(const std::string& value) {
    if (value == trigger()) return;
    platform::Defaults::standard().set(Prefs::Key::trigger, value);
    center_.post(wendlowTriggerChanged);
    notify();
}

void OnboardingFlow::setTryText(const std::string& text) {
    tryText_ = text;
    if (!tried_ && !isBlankIgnoringLineBreaks(text)) tried_ = true;
    notify();
}

}  // namespace wendlow
