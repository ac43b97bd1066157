#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/KeySender.hpp"
#include "platform/Keys/KeyTap.hpp"
#include "platform/Keys/KeysymMap.hpp"

namespace platform {

std::string describeKeyCombo(const KeyCombo& combo) {
    std::string out = combo.anyModifiers ? "any modifiers+" : "";
    if (combo.modifiers & keys::flagFunction) out += "Fn+";
    if (combo.modifiers & keys::flagControl) out += "Ctrl+";
    if (combo.modifiers & keys::flagOption) out += "Alt+";
    if (combo.modifiers & keys::flagShift) out += "Shift+";
    if (combo.modifiers & keys::flagCommand) out += "Super+";
    const auto name = x11::keyNameForKeyCode(combo.keyCode);
    out += name ? *name : "key " + std::to_string(combo.keyCode);
    return out;
}

namespace {

std::string tapText(KeyTapFailure failure, const std::string& detail) {
    switch (failure) {
        case KeyTapFailure::noDisplay:
            return "Can't watch the keyboard: no X display" + (detail.empty() ? std::string() : " (" + detail + ")") + ".";
        case KeyTapFailure::noInputExtension:
            return "Can't watch the keyboard: the X server has no XInput 2.";
        case KeyTapFailure::keyTaken:
            return "Another application already uses the shortcut " + detail + ".";
        case KeyTapFailure::notRunning: return "The keyboard monitor is not running.";
        case KeyTapFailure::unknownKey: return "This keyboard has no key for " + detail + ".";
    }
    return "Keyboard monitor error.";
}

std::string senderText(KeySenderFailure failure, const std::string& detail) {
    switch (failure) {
        case KeySenderFailure::noDisplay:
            return "Can't send keys: no X display" + (detail.empty() ? std::string() : " (" + detail + ")") + ".";
        case KeySenderFailure::unknownKey: return "Can't send keys: this keyboard has no key for " + detail + ".";
        case KeySenderFailure::sendFailed:
            return "Can't send keys" + (detail.empty() ? std::string() : ": " + detail) + ".";
    }
    return "Key sender error.";
}

}  // namespace

KeyTapError::KeyTapError(KeyTapFailure failure, const std::string& detail)
    : CaseError(failure, tapText(failure, detail)) {}

KeySenderError::KeySenderError(KeySenderFailure failure, const std::string& detail)
    : CaseError(failure, senderText(failure, detail)) {}

}  // namespace platform
