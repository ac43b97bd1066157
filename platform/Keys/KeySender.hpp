#pragma once

#include "platform/Error.hpp"

#include <cstdint>
#include <string>

namespace platform {

enum class KeySenderFailure { noDisplay, unknownKey, sendFailed };

class KeySenderError : public CaseError<KeySenderFailure> {
public:
    KeySenderError(KeySenderFailure failure, const std::string& detail = {});
};

// Synthetic keyboard input, in the application's key codes and flags.
class KeySender {
public:
    virtual ~KeySender() = default;
    // The modifier flags (keys::modifierMask bits) of the modifier keys held right now.
    virtual std::uint64_t heldModifiers() = 0;
    // Presses and releases `keyCode` with exactly `modifiers` held: modifiers the user holds
    // are released first and pressed again afterwards, so a held Alt cannot turn Ctrl+V
    // into Ctrl+Alt+V. Throws KeySenderError.
    virtual void sendShortcut(std::uint16_t keyCode, std::uint64_t modifiers) = 0;
};

}  // namespace platform
