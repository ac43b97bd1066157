#include "app/UI/ShortcutRecorderModel.hpp"

#include "app/Support/Log.hpp"
#include "app/Support/Notifications.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include <algorithm>
#include <array>

namespace wendlow {

ShortcutRecorderModel::ShortcutRecorderModel(TapFactory tapFactory, std::function<void()> beep,
                                             platform::MainQueue* main, platform::NotificationCenter* center)
    : tapFactory_(std::move(tapFactory)),
      beep_(std::move(beep)),
      main_(main ? *main : platform::MainQueue::shared()),
      center_(center ? *center : platform::NotificationCenter::defaultCenter()),
      current_(Shortcut::stored()) {}

ShortcutRecorderModel::~ShortcutRecorderModel() {
    *alive_ = false;
    if (recording_) stop();
}

bool ShortcutRecorderModel::acceptedAlone(std::uint16_t keyCode) {
    // F13 to F20. F1 to F12 alone would fire on every ordinary use, so they are refused.
    static constexpr std::array<std::uint16_t, 8> codes{105, 107, 113, 106, 64, 79, 80, 90};
    return std::find(codes.begin(), codes.end(), keyCode) != codes.end();
}

std::string ShortcutRecorderModel::label() const {
    if (recording_) return "Press a key or hold a modifier\u2026";
    return current_ ? current_->description() : "Record shortcut";
}

void ShortcutRecorderModel::notify() {
    if (onChange) onChange();
}

void ShortcutRecorderModel::press() {
    if (recording_) stop();
    else start();
}

void ShortcutRecorderModel::start() {
    recording_ = true;
    held_.clear();
    center_.post(wendlowPauseHotkey, true);
    if (tapFactory_) {
        tap_ = tapFactory_();
        if (tap_) {
            *taking_ = true;
            std::weak_ptr<bool> alive = alive_;
            auto taking = taking_;
            try {
                tap_->start([this, alive, taking](const platform::KeyEvent& event) {
                    if (!*taking || event.type == platform::KeyEventType::keyUp) return platform::KeyDisposition::pass;
                    main_.post([this, alive, event] {
                        auto flag = alive.lock();
                        if (flag && *flag) handle(event);
                    });
                    return platform::KeyDisposition::swallow;
                });
            } catch (const std::exception& e) {
                Log::app.error("shortcut recorder: key events unavailable: %s", e.what());
                tap_.reset();
            }
        }
    }
    notify();
}

void ShortcutRecorderModel::stop() {
    recording_ = false;
    *taking_ = false;
    if (tap_) {
        tap_->stop();
        tap_.reset();
    }
    center_.post(wendlowPauseHotkey, false);
    notify();
}

void ShortcutRecorderModel::record(const Shortcut& shortcut) {
    Shortcut::setStored(shortcut);
    current_ = shortcut;
    stop();
}

bool ShortcutRecorderModel::handle(const platform::KeyEvent& event) {
    if (!recording_) return false;
    if (event.type == platform::KeyEventType::keyDown) {
        if (event.keyCode == escape) {
            stop();
            return true;
        }
        const std::uint64_t flags = event.flags & modifierMask;
        if (flags == 0 && !acceptedAlone(event.keyCode)) {
            if (beep_) beep_();
            return true;
        }
        record(Shortcut{event.keyCode, flags, false});
        return true;
    }
    if (event.type == platform::KeyEventType::flagsChanged) {
        const std::uint16_t k = event.keyCode;
        if (!Shortcut::isModifierKey(k)) return true;
        const auto f = Shortcut::flag(k);
        if (!f) return true;
        if (event.flags & *f) {
            if (std::find(held_.begin(), held_.end(), k) == held_.end()) held_.push_back(k);
            return true;
        }
        if (held_.empty() || std::find(held_.begin(), held_.end(), k) == held_.end()) return true;
        const std::uint16_t key = held_.back();
        std::uint64_t modifiers = 0;
        for (std::size_t i = 0; i + 1 < held_.size(); ++i)
            if (auto g = Shortcut::flag(held_[i])) modifiers |= *g;
        record(Shortcut{key, modifiers, true});
        return true;
    }
    return false;
}

void ShortcutRecorderModel::clear() {
    platform::Defaults::standard().remove(Prefs::Key::customShortcut);
    center_.post(wendlowTriggerChanged);
    current_.reset();
    notify();
}

}  // namespace wendlow
