#pragma once

#include "platform/Error.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class KeyEventType { keyDown, keyUp, flagsChanged };

// One keyboard event, in the application's key codes and flags (platform/Keys/KeyCodes.hpp).
// A modifier key going down or up is a flagsChanged event whose flags are the state after it.
struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    bool isRepeat = false;

    bool operator==(const KeyEvent&) const = default;
};

enum class KeyDisposition { pass, swallow };

// A key with the exact modifiers (flags within keys::modifierMask) that must be held, or
// with whatever modifiers are held when anyModifiers is set (Escape during a dictation).
struct KeyCombo {
    std::uint16_t keyCode = 0;
    std::uint64_t modifiers = 0;
    bool anyModifiers = false;

    bool operator==(const KeyCombo&) const = default;
};

std::string describeKeyCombo(const KeyCombo& combo);

enum class KeyTapFailure { noDisplay, noInputExtension, keyTaken, notRunning, unknownKey };

class KeyTapError : public CaseError<KeyTapFailure> {
public:
    KeyTapError(KeyTapFailure failure, const std::string& detail = {});
    // For keyTaken and unknownKey: the combinations concerned.
    std::vector<KeyCombo> combos;
};

// Watches every key event of the session on a thread of its own ("wendlow.hotkey").
//
// The handler runs on that thread for every event and must return quickly. What is kept
// from the focused application is decided up front: setSwallowed() names the key
// combinations to take (the X11 tap grabs them, so they never reach the focused window);
// every other event passes. The handler's answer says what it wants done with the event;
// the in-memory tap applies it, the X11 tap checks it against the grabs only.
class KeyTap {
public:
    using Handler = std::function<KeyDisposition(const KeyEvent&)>;

    virtual ~KeyTap() = default;
    // Starts watching (stopping first when running); the swallowed set starts empty.
    // Throws KeyTapError.
    virtual void start(Handler handler) = 0;
    // Stops watching and joins the thread; no handler call runs after it returns. Not to be
    // called from the handler.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Replaces the set of swallowed combinations. Throws KeyTapError keyTaken (listing the
    // combinations another application holds; the rest are taken), unknownKey, notRunning.
    virtual void setSwallowed(const std::vector<KeyCombo>& combos) = 0;
};

}  // namespace platform
