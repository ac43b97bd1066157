#include "app/Capture/HotkeyMonitor.hpp"

#include "app/Support/Log.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Keys/X11KeyTap.hpp"

namespace wendlow {

using platform::KeyDisposition;
using platform::KeyEvent;
using platform::KeyEventType;

HotkeyMonitor::HotkeyMonitor() : HotkeyMonitor(Backends{}) {}

HotkeyMonitor::HotkeyMonitor(Backends backends)
    : tap_(backends.tap ? std::move(backends.tap) : std::make_shared<platform::X11KeyTap>()),
      fallback_(std::move(backends.fallback)),
      mainQueue_(backends.mainQueue ? backends.mainQueue : &platform::MainQueue::shared()),
      alive_(std::make_shared<HotkeyMonitor*>(this)) {}

HotkeyMonitor::~HotkeyMonitor() {
    stop();
    *alive_ = nullptr;
}

bool HotkeyMonitor::pauseValue(const std::any& object) {
    if (const bool* b = std::any_cast<bool>(&object)) return *b;
    return false;
}

HotkeyMonitor::Shared HotkeyMonitor::shared() const {
    std::lock_guard lock(lock_);
    return shared_;
}

std::optional<std::string> HotkeyMonitor::grabError() const {
    std::lock_guard lock(grabMutex_);
    return grabError_;
}

void HotkeyMonitor::setActive(bool active) {
    {
        std::lock_guard lock(lock_);
        if (shared_.active == active) return;
        shared_.active = active;
    }
    updateSwallowed();
}

void HotkeyMonitor::setPaused(bool paused) {
    {
        std::lock_guard lock(lock_);
        shared_.paused = paused;
        if (paused) shared_.isDown = false;
    }
    updateSwallowed();
}

void HotkeyMonitor::start() {
    stop();
    Shortcut trigger = Shortcut::globe();
    if (Prefs::trigger() == Prefs::Trigger::custom)
        if (auto stored = Shortcut::stored()) trigger = *stored;
    {
        std::lock_guard lock(lock_);
        shared_.shortcut = trigger;
        shared_.isDown = false;
        shared_.primaryDown = false;
    }
    try {
        tap_->start([this](const KeyEvent& e) { return handle(e); });
        tapInstalled_ = true;
        {
            std::lock_guard lock(grabMutex_);
            swallowed_.clear();  // a fresh tap swallows nothing yet
            grabError_.reset();
        }
        updateSwallowed();
        Log::d("event tap installed");
    } catch (const platform::KeyTapError& e) {
        Log::app.error("CGEventTap creation failed (Accessibility not granted?)");
        Log::d([&] { return std::string("event tap FAILED (") + e.what() + ")"; });
        Log::app.error("Using NSEvent global monitors; Escape and combos will reach the host app");
        if (fallback_) {
            try {
                fallback_->start([this](const KeyEvent& ev) {
                    handleFallback(ev);
                    return KeyDisposition::pass;
                });
                fallbackInstalled_ = true;
            } catch (const platform::KeyTapError& fe) {
                Log::app.error("key monitor unavailable: %s", fe.what());
            }
        }
    }
    Log::d([&] { return "hotkey: " + trigger.description(); });
}

void HotkeyMonitor::stop() {
    if (tapInstalled_) tap_->stop();
    if (fallbackInstalled_) fallback_->stop();
    tapInstalled_ = false;
    fallbackInstalled_ = false;
}

// What is kept from the focused application mirrors what handle() swallows.
void HotkeyMonitor::updateSwallowed() {
    if (!tapInstalled_) return;
    std::vector<platform::KeyCombo> combos;
    {
        std::lock_guard lock(lock_);
        if (!shared_.paused) {
            if (!shared_.shortcut.isModifierOnly)
                combos.push_back({shared_.shortcut.keyCode, shared_.shortcut.modifiers & modifierMask, false});
            if (shared_.active) combos.push_back({escapeKey, 0, true});
        }
    }
    {
        std::lock_guard lock(grabMutex_);
        if (combos == swallowed_) return;
        swallowed_ = combos;
    }
    std::optional<std::string> error;
    try {
        tap_->setSwallowed(combos);
    } catch (const platform::KeyTapError& e) {
        std::string which;
        for (const auto& c : e.combos) which += (which.empty() ? "" : ", ") + platform::describeKeyCombo(c);
        error = which.empty() ? std::string(e.what()) : std::string(e.what()) + ": " + which;
        Log::app.error("could not keep the trigger from other applications: %s", error->c_str());
    }
    std::lock_guard lock(grabMutex_);
    grabError_ = error;
}

void HotkeyMonitor::post(std::function<void()> HotkeyMonitor::*callback) {
    mainQueue_->post([alive = alive_, callback] {
        HotkeyMonitor* self = *alive;
        if (!self) return;
        auto cb = self->*callback;
        if (cb) cb();
    });
}

HotkeyMonitor::Change HotkeyMonitor::modifierStep(std::uint16_t keyCode, std::uint64_t flags) {
    auto& s = shared_;
    if (s.paused || !s.shortcut.isModifierOnly) return Change::none;
    if (keyCode == s.shortcut.keyCode) {
        if (auto flag = Shortcut::flag(keyCode)) s.primaryDown = (flags & *flag) != 0;
    } else {
        const auto flag = Shortcut::flag(keyCode);
        if (!Shortcut::isModifierKey(keyCode) || !flag || (s.shortcut.modifiers & *flag) == 0) return Change::none;
    }
    if (s.primaryDown) {
        const bool all = (flags & s.shortcut.modifiers) == s.shortcut.modifiers;
        if (all == s.isDown) return Change::none;
        s.isDown = all;
        return all ? Change::down : Change::up;
    }
    if (s.isDown) {
        s.isDown = false;
        return Change::up;
    }
    return Change::none;
}

KeyDisposition HotkeyMonitor::handle(const KeyEvent& event) {
    switch (event.type) {
        case KeyEventType::flagsChanged: {
            Change change;
            {
                std::lock_guard lock(lock_);
                change = modifierStep(event.keyCode, event.flags);
            }
            if (change == Change::down) post(&HotkeyMonitor::onPress);
            else if (change == Change::up) post(&HotkeyMonitor::onRelease);
            return KeyDisposition::pass;
        }
        case KeyEventType::keyDown: {
            const std::uint16_t key = event.keyCode;
            bool chord = false;
            {
                std::lock_guard lock(lock_);
                auto& s = shared_;
                if (!s.paused && s.shortcut.isModifierOnly && key != escapeKey && s.isDown &&
                    !Shortcut::isModifierKey(key)) {
                    s.isDown = false;
                    chord = true;
                }
            }
            if (chord) {
                post(&HotkeyMonitor::onChord);
                return KeyDisposition::pass;
            }
            enum class Outcome { pass, escape, swallow, press } outcome = Outcome::pass;
            {
                std::lock_guard lock(lock_);
                auto& s = shared_;
                if (s.paused) outcome = Outcome::pass;
                else if (key == escapeKey && s.active) outcome = Outcome::escape;
                else if (s.shortcut.isModifierOnly || key != s.shortcut.keyCode) outcome = Outcome::pass;
                else if ((event.flags & modifierMask) != s.shortcut.modifiers) outcome = Outcome::pass;
                else if (event.isRepeat) outcome = Outcome::swallow;
                else {
                    s.isDown = true;
                    outcome = Outcome::press;
                }
            }
            switch (outcome) {
                case Outcome::pass: return KeyDisposition::pass;
                case Outcome::escape: post(&HotkeyMonitor::onEscape); return KeyDisposition::swallow;
                case Outcome::swallow: return KeyDisposition::swallow;
                case Outcome::press: post(&HotkeyMonitor::onPress); return KeyDisposition::swallow;
            }
            return KeyDisposition::pass;
        }
        case KeyEventType::keyUp: {
            {
                std::lock_guard lock(lock_);
                auto& s = shared_;
                if (s.paused || s.shortcut.isModifierOnly || event.keyCode != s.shortcut.keyCode || !s.isDown)
                    return KeyDisposition::pass;
                s.isDown = false;
            }
            post(&HotkeyMonitor::onRelease);
            return KeyDisposition::swallow;
        }
    }
    return KeyDisposition::pass;
}

void HotkeyMonitor::handleFallback(const KeyEvent& event) {
    Shortcut trigger;
    bool active = false;
    {
        std::lock_guard lock(lock_);
        trigger = shared_.shortcut;
        active = shared_.active;
    }
    if (event.type == KeyEventType::flagsChanged) {
        if (!trigger.involves(event.keyCode)) return;
        bool before = false, after = false;
        {
            std::lock_guard lock(lock_);
            auto& s = shared_;
            before = s.isDown;
            if (event.keyCode == s.shortcut.keyCode)
                if (auto flag = Shortcut::flag(event.keyCode)) s.primaryDown = (event.flags & *flag) != 0;
            if (!s.paused) {
                if (s.primaryDown) s.isDown = (event.flags & s.shortcut.modifiers) == s.shortcut.modifiers;
                else if (s.isDown) s.isDown = false;
            }
            after = s.isDown;
        }
        if (before != after) post(after ? &HotkeyMonitor::onPress : &HotkeyMonitor::onRelease);
        return;
    }
    if (event.type == KeyEventType::keyDown && event.keyCode == escapeKey && active) {
        post(&HotkeyMonitor::onEscape);
        return;
    }
    if (trigger.isModifierOnly || event.keyCode != trigger.keyCode) return;
    if (event.type == KeyEventType::keyDown) {
        if (!event.isRepeat && (event.flags & modifierMask) == trigger.modifiers) post(&HotkeyMonitor::onPress);
    } else {
        post(&HotkeyMonitor::onRelease);
    }
}

}  // namespace wendlow
