#pragma once

#include "app/Capture/Shortcut.hpp"
#include "platform/Keys/KeyTap.hpp"
#include "platform/MainQueue.hpp"
#include "platform/NotificationCenter.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// Records a custom trigger: a key with modifiers, F13 to F20 alone, or a modifier key alone
// (optionally with further modifiers held). While it records it pauses the global trigger
// ("wendlow.pauseHotkey" true, false at every stop) and reads key events through a key tap
// of its own. Main thread only; the tap's events are handed over on the main queue.
class ShortcutRecorderModel {
public:
    using TapFactory = std::function<std::unique_ptr<platform::KeyTap>()>;
    static constexpr std::uint64_t modifierMask = 0x9E0000;
    static constexpr std::uint16_t escape = 53;

    // `tapFactory` makes the tap opened at each start (none: events come only through
    // handle()). `beep` sounds the refusal.
    ShortcutRecorderModel(TapFactory tapFactory = {}, std::function<void()> beep = {},
                          platform::MainQueue* main = nullptr, platform::NotificationCenter* center = nullptr);
    ~ShortcutRecorderModel();
    ShortcutRecorderModel(const ShortcutRecorderModel&) = delete;
    ShortcutRecorderModel& operator=(const ShortcutRecorderModel&) = delete;

    bool recording() const { return recording_; }
    const std::optional<Shortcut>& current() const { return current_; }
    const std::vector<std::uint16_t>& heldModifiers() const { return held_; }

    // The record button: stops while recording, else starts.
    void press();
    void start();
    // Ends recording; safe at any time, and always posts "wendlow.pauseHotkey" false.
    void stop();
    // Takes one event; true when the recorder took it (it must not reach the window).
    bool handle(const platform::KeyEvent& event);
    // The clear button: removes "customShortcut" and posts "wendlow.triggerChanged".
    void clear();

    // The record button's text, and whether it is set in the semibold weight.
    std::string label() const;
    bool labelBold() const { return !recording_ && current_.has_value(); }
    bool clearVisible() const { return current_.has_value() && !recording_; }
    static bool acceptedAlone(std::uint16_t keyCode);

    std::function<void()> onChange;

private:
    void record(const Shortcut& shortcut);
    void notify();

    TapFactory tapFactory_;
    std::function<void()> beep_;
    platform::MainQueue& main_;
    platform::NotificationCenter& center_;
    bool recording_ = false;
    std::optional<Shortcut> current_;
    std::unique_ptr<platform::KeyTap> tap_;
    std::vector<std::uint16_t> held_;
    std::shared_ptr<std::atomic<bool>> taking_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendlow
