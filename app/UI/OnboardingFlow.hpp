#pragma once

#include "app/App/AppState.hpp"
#include "platform/Clock.hpp"
#include "platform/MainQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Signal.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wendlow {

// The microphone authorisation as the first-run window sees it.
enum class MicAccess { granted, denied, undetermined };

// What the first-run window asks of the system: the two permissions, the settings panes
// and the relaunch. The application passes the real ones; tests pass fakes.
struct OnboardingServices {
    std::function<MicAccess()> micStatus;
    // Asks for audio-capture access (the user is asked only while undetermined); returns
    // once the system answered.
    std::function<void()> requestMic;
    // The Accessibility trust, without prompting.
    std::function<bool()> accessibilityTrusted;
    // Asks the system for trust, prompting the user.
    std::function<void()> promptAccessibility;
    std::function<void(const std::string&)> open;
    std::function<void()> relaunch;

    // This desktop's permissions (Permissions); `relaunch` as given.
    static OnboardingServices desktop(std::function<void()> relaunch = {});
};

// The five steps of the first run (Microphone, Accessibility, Shortcut, Speech model,
// Try it): what each shows, when "Continue" is allowed, the permission poll that moves on
// by itself, and the notifications that reach the rest of the application. Main thread only;
// timing runs on the given clock (the poll sleeps 0.6 s between rounds and pauses 0.45 s
// before an automatic step).
class OnboardingFlow {
public:
    static constexpr std::array<const char*, 5> stepTitles{"Microphone", "Accessibility", "Shortcut", "Model",
                                                           "Try it"};
    static constexpr const char* microphonePane =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
    static constexpr const char* accessibilityPane =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    static constexpr double pollSeconds = 0.6;
    static constexpr double stepPauseSeconds = 0.45;
    static constexpr double troubleshootSeconds = 8;

    struct Card {
        std::string icon;
        std::string title;
        std::string text;
        std::optional<std::string> detail;  // the whole text behind a short one (a tooltip)
        bool done = false;
        std::optional<WarmProgress> progress;
        std::optional<std::string> action;     // the main button's title
        std::optional<std::string> secondary;  // the second button's title
    };
    enum class FooterKey { returnKey, escapeKey };
    struct Footer {
        bool back = false;
        std::string primary;  // "Continue", "Done" or "Skip"
        bool prominent = true;
        bool enabled = true;
        FooterKey key = FooterKey::returnKey;
    };

    // `revisiting`: onboarding had been completed before. The clock and queue default to
    // the process's steady clock and main queue, the centre to the default centre.
    OnboardingFlow(AppState& state, bool revisiting, OnboardingServices services,
                   std::shared_ptr<platform::Clock> clock = nullptr, platform::MainQueue* main = nullptr,
                   platform::NotificationCenter* center = nullptr);
    ~OnboardingFlow();
    OnboardingFlow(const OnboardingFlow&) = delete;
    OnboardingFlow& operator=(const OnboardingFlow&) = delete;

    int step() const { return step_; }
    MicAccess mic() const { return mic_; }
    bool ax() const { return ax_; }
    bool revisiting() const { return revisiting_; }
    bool tried() const { return tried_; }
    const std::string& tryText() const { return tryText_; }
    bool askedAX() const { return askedAX_.has_value(); }
    // The "trigger" preference ("fn" when absent).
    std::string trigger() const;
    // The stored custom shortcut's text when the trigger is custom and one is stored, else "🌐".
    static std::string triggerLabel();

    bool canContinue() const;
    // Per step: its condition is met (the Shortcut step once a shortcut can be held).
    std::array<bool, 5> doneFlags() const;
    bool shortcutChosen() const;
    std::string axHint() const;
    // How many times "Retry" was pressed on the Speech model step.
    int retries() const { return retries_; }
    Card card() const;
    Footer footer() const;
    // The Shortcut step shows the recorder.
    bool showsRecorder() const { return step_ == 2 && trigger() == "custom"; }
    // The Try-it step shows its text box.
    bool showsTryBox() const { return step_ == 4; }

    // The poll: the first round runs at once; stopPolling() cancels it (a pending automatic
    // step is then taken at once).
    void startPolling();
    void stopPolling();
    bool polling() const { return static_cast<bool>(roundTimer_.pending() || pauseTimer_.pending() || running_); }

    void pressContinue();
    void pressBack();
    // "Done" or "Skip" on the last step.
    void pressFinish();
    void pressAction();
    void pressSecondary();
    void setTrigger(const std::string& value);
    void setTryText(const std::string& text);

    // Runs after every change of what the window shows.
    std::function<void()> onChange;

private:
    void notify();
    std::string retriedNote() const;
    void setStep(int step);
    void round(unsigned generation);
    void afterPause(unsigned generation);
    void scheduleRound(unsigned generation, double delay);
    std::function<void()> onMain(unsigned generation, void (OnboardingFlow::*member)(unsigned));

    AppState& state_;
    bool revisiting_;
    OnboardingServices services_;
    std::shared_ptr<platform::Clock> clock_;
    platform::MainQueue& main_;
    platform::NotificationCenter& center_;

    int step_ = 0;
    MicAccess mic_ = MicAccess::undetermined;
    bool ax_ = false;
    std::optional<platform::TimePoint> askedAX_;
    std::string tryText_;
    bool tried_ = false;
    int retries_ = 0;

    bool running_ = false;
    unsigned generation_ = 0;
    std::optional<int> pauseTarget_;
    platform::Timer roundTimer_;
    platform::Timer pauseTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::Subscription warmSub_, errorSub_, briefSub_, defaultsSub_;
};

}  // namespace wendlow
