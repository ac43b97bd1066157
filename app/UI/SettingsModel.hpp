#pragma once

#include "app/App/AppState.hpp"
#include "app/Support/Prefs.hpp"
#include "app/UI/SettingsDevices.hpp"
#include "app/UI/SettingsLoginItem.hpp"
#include "platform/Audio/AudioInput.hpp"
#include "platform/Clock.hpp"
#include "platform/MainQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Pasteboard/Pasteboard.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Updater;
}

namespace wendlow {

// The logic of the Settings page: every preference it shows with the value it reads when
// the key is absent, the rows of the "Input" picker, the note under them, the login item,
// the trigger notification and the diagnostics copy. Every change is stored at once.
// Main thread only.
class SettingsModel {
public:
    struct Services {
        std::shared_ptr<platform::AudioInput> input;
        std::shared_ptr<LoginItem> loginItem;
        std::shared_ptr<platform::Pasteboard> pasteboard;
        // The plain-text diagnostics report for the state.
        std::function<std::string(AppState&)> report;
        std::shared_ptr<platform::Clock> clock;     // default: the steady clock
        platform::MainQueue* main = nullptr;         // default: the process's main queue
        platform::NotificationCenter* center = nullptr;  // default: the default centre
        // The update rows: the updater (the shared one when null), whether updating is
        // configured (read from the application's information when absent), and the
        // user-initiated check (on a worker by default).
        platform::Updater* updater = nullptr;
        std::optional<bool> updatesConfigured;
        std::function<void()> checkForUpdates;
        // The "Speech model" row: the model set in use (the fixed text when empty) and,
        // for a local set, its folder, shown as the row's tooltip.
        std::string speechModel;
        std::string speechModelDetail;
    };

    struct InputRow {
        std::string label;
        std::string value;
        bool operator==(const InputRow&) const = default;
    };

    static constexpr const char* bluetoothNote =
        "Bluetooth headsets record through their narrow headset profile: quieter, muffled, a second to switch, and "
        "music on them drops in quality while you dictate. The computer's own mic hears you fine from across a desk.";
    static constexpr const char* testNote =
        "Press Test and speak normally: the bar should reach the middle. The computer's own microphone gives the best "
        "recognition; pick a headset only if you need to whisper.";
    static constexpr double copiedSeconds = 2;
    static constexpr double deviceRefreshSeconds = 3;

    SettingsModel(AppState& state, Services services);
    ~SettingsModel();
    SettingsModel(const SettingsModel&) = delete;
    SettingsModel& operator=(const SettingsModel&) = delete;

    // Preference reads with the page's values for absent keys, and writes.
    static bool boolean(const char* key);
    static std::string text(const char* key);
    static long long integer(const char* key);
    static void set(const char* key, bool value);
    static void set(const char* key, const std::string& value);
    static void set(const char* key, long long value);

    // Stores "trigger"; a new value posts "wendlow.triggerChanged" (the same value posts nothing).
    void setTrigger(const std::string& value);

    // The "Input" picker: built-in, system, the external devices, and the stale row of a
    // stored device that is not connected.
    std::vector<InputRow> inputRows() const;
    void refreshDevices();
    const std::vector<SettingsDevices::Device>& devices() const { return devices_; }
    std::string micNote() const;
    // The third ":"-separated piece of a UID (empty pieces dropped), else "Previous microphone".
    static std::string deviceName(const std::string& uid);

    bool launchAtLogin() const { return launchAtLogin_; }
    // Registers or removes the login item; when the system refuses, the switch shows the
    // status the system then reports.
    void setLaunchAtLogin(bool on);

    // Puts the diagnostics report on the clipboard; "Copied" shows for 2 s after each press
    // (each press its own timer, none cancelled).
    void copyDiagnostics();
    bool copiedDiagnostics() const { return copiedDiagnostics_; }

    // Captions that depend on preferences.
    static std::string menuBarCaption();
    static std::string doubleTapCaption();
    static constexpr const char* toggleModeCaption = "One tap starts, the next tap stops. The pill stays up the whole time.";

    // The preview's values decoded from the stored strings (unknown: mono, black, soft).
    static Prefs::Accent previewAccent();
    static Prefs::PillLook previewLook();
    static Prefs::PillShadow previewShadow();

    AppState& state() { return state_; }
    platform::AudioInput& input() { return *services_.input; }
    std::shared_ptr<platform::AudioInput> inputPointer() { return services_.input; }
    const Services& services() const { return services_; }

    std::function<void()> onChange;

private:
    void notify();

    AppState& state_;
    Services services_;
    platform::MainQueue& main_;
    platform::NotificationCenter& center_;
    std::vector<SettingsDevices::Device> devices_;
    bool launchAtLogin_ = false;
    bool copiedDiagnostics_ = false;
    std::vector<platform::Timer> copiedTimers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendlow
