#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class KeyboardLayout;
}

namespace wendlow {

// A custom dictation trigger: a key pressed with an exact set of modifiers (Alt+Space), or a
// modifier key on its own, optionally with further modifiers (Right Super, Shift + Right Alt). Key
// codes and flags are the macOS virtual key codes and event-flag bits; the X11 edge maps them.
struct Shortcut {
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;
    static constexpr std::uint64_t function = 0x800000;

    std::uint16_t keyCode = 0;
    std::uint64_t modifiers = 0;  // must be held; for a modifier-only trigger, the others only
    bool isModifierOnly = false;

    bool operator==(const Shortcut&) const = default;

    // The Globe/Fn default trigger (never stored).
    static constexpr Shortcut globe() { return Shortcut{63, 0, true}; }

    // Display text: the modifier names (🌐, Ctrl, Alt, Shift, Super in that order), then the key
    // name, joined by "+"; for a modifier-only trigger with further modifiers, names " + " name,
    // leaving out the key's own flag ("Right Alt", not "Alt + Right Alt").
    std::string description() const;
    // Whether a flags-changed event of `modifierKey` concerns this trigger.
    bool involves(std::uint16_t modifierKey) const;

    static std::optional<std::uint64_t> flag(std::uint16_t modifierKey);
    static bool isModifierKey(std::uint16_t keyCode);
    // "Right Super", "🌐", ... or "Key " and the code.
    static std::string modifierKeyName(std::uint16_t keyCode);
    // "Space", "Return", "F5", then what the key types on the current keyboard layout, upper-cased
    // ("A", "Ф"), or "Key " and the code.
    static std::string keyName(std::uint16_t keyCode);
    static std::string keyName(std::uint16_t keyCode, platform::KeyboardLayout* layout);
    // What the texts on screen call the trigger ("Hold … to dictate", "… or esc to stop"): the
    // custom shortcut's text when that trigger is chosen and one is stored, else the globe "🌐"
    // for the Globe/Fn key, or "your shortcut" on a keyboard without that key, where the globe
    // would name a key nobody can press.
    static std::string triggerLabel();
    // Onboarding's and Settings' line for a keyboard whose map has no Globe/Fn key.
    static constexpr const char* noGlobeKeyText =
        "This keyboard has no \U0001F310 Globe/Fn key. Choose a shortcut to hold instead, such as Right Alt.";
    // Whether the current keyboard map has the key (Fn is missing from many PC keyboard maps).
    static bool onKeyboard(std::uint16_t keyCode);
    // The layout key names come from: the X display's unless one was set (tests; nullptr
    // goes back to the display's).
    static std::shared_ptr<platform::KeyboardLayout> keyboardLayout();
    static void setKeyboardLayout(std::shared_ptr<platform::KeyboardLayout> layout);
    // The modifier names of `flags` in display order, joined by "+".
    static std::string symbols(std::uint64_t flags);

    // {"keyCode":49,"modifiers":524288,"isModifierOnly":false}
    std::string toJSON() const;
    // Any member order; all three members with their types required.
    static std::optional<Shortcut> fromJSON(std::string_view json);

    // The shortcut under "customShortcut"; nullopt when none is stored or it does not decode.
    static std::optional<Shortcut> stored();
    // Stores `value` (removes the key when nullopt), then posts "wendlow.triggerChanged".
    static void setStored(const std::optional<Shortcut>& value);
};

}  // namespace wendlow
