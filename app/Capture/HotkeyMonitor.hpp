#pragma once

#include "app/Capture/Shortcut.hpp"
#include "platform/Keys/KeyTap.hpp"
#include "platform/MainQueue.hpp"

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// Watches every key event of the session for the dictation trigger (the Globe/Fn key or
// the custom Shortcut) and tells the owner when it goes down and up, when Escape is pressed
// during a dictation, and when another key is pressed while a lone-modifier trigger is held.
//
// The key tap runs on its own thread ("wendlow.hotkey") and keeps from the focused
// application what the monitor consumes: the trigger key (with exactly its modifiers) and,
// while a dictation is active, Escape. Modifier keys always pass. When the tap cannot be
// installed, an observe-only fallback source is used when one was given. The callbacks
// run on the main queue, each as a job of its own; start() and stop() are called on the
// main thread.
class HotkeyMonitor {
public:
    // The only state the tap thread reads, always under one lock.
    struct Shared {
        bool active = false;   // a dictation is listening or processing
        bool paused = false;   // trigger handling suspended
        Shortcut shortcut = Shortcut::globe();
        bool isDown = false;       // the trigger is considered held
        bool primaryDown = false;  // modifier-only trigger: its own key is physically down
        bool operator==(const Shared&) const = default;
    };

    struct Backends {
        std::shared_ptr<platform::KeyTap> tap;       // default: the X11 tap on $DISPLAY
        std::shared_ptr<platform::KeyTap> fallback;  // observe-only source; default none
        platform::MainQueue* mainQueue = nullptr;    // default: MainQueue::shared()
    };

    static constexpr std::uint16_t globeKey = 63;
    static constexpr std::uint16_t escapeKey = 53;
    static constexpr std::uint64_t modifierMask = 0x9E0000;

    HotkeyMonitor();
    explicit HotkeyMonitor(Backends backends);
    ~HotkeyMonitor();
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

    std::function<void()> onPress = [] {};
    std::function<void()> onRelease = [] {};
    std::function<void()> onEscape = [] {};
    std::function<void()> onChord = [] {};

    // Installs monitoring for the current trigger (stopping first); safe to call repeatedly.
    void start();
    // Removes whatever is installed and joins the tap thread.
    void stop();

    // The owner's writes. Pausing also forgets a held trigger.
    void setActive(bool active);
    void setPaused(bool paused);
    // "wendlow.pauseHotkey" carries a bool object; anything else counts as false.
    static bool pauseValue(const std::any& object);
    Shared shared() const;

    bool tapInstalled() const { return tapInstalled_; }
    bool fallbackInstalled() const { return fallbackInstalled_; }
    // Why the trigger or Escape could not be kept from other applications, if so.
    std::optional<std::string> grabError() const;

    // The tap's event handler (runs on the tap thread).
    platform::KeyDisposition handle(const platform::KeyEvent& event);
    // The fallback source's handler: observes only, always passes.
    void handleFallback(const platform::KeyEvent& event);

private:
    enum class Change { none, down, up };
    Change modifierStep(std::uint16_t keyCode, std::uint64_t flags);
    void post(std::function<void()> HotkeyMonitor::*callback);
    void updateSwallowed();

    std::shared_ptr<platform::KeyTap> tap_;
    std::shared_ptr<platform::KeyTap> fallback_;
    platform::MainQueue* mainQueue_;
    std::shared_ptr<HotkeyMonitor*> alive_;

    mutable std::mutex lock_;
    Shared shared_;

    bool tapInstalled_ = false;
    bool fallbackInstalled_ = false;
    mutable std::mutex grabMutex_;
    std::optional<std::string> grabError_;
    std::vector<platform::KeyCombo> swallowed_;
};

}  // namespace wendlow
