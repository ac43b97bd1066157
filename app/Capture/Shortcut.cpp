#include "app/Capture/Shortcut.hpp"

#include "app/Support/Notifications.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Text/TextTools.hpp"
#include "platform/Defaults.hpp"
#include "platform/Keys/X11KeyboardLayout.hpp"
#include "platform/NotificationCenter.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <mutex>
#include <utility>

namespace wendlow {

namespace {

// Keys with a fixed display name, whatever the keyboard layout.
std::optional<std::string> fixedKeyName(std::uint16_t code) {
    switch (code) {
        case 49: return "Space";
        case 36: return "Return";
        case 48: return "Tab";
        case 51: return "Backspace";
        case 117: return "Delete";
        case 53: return "Esc";
        case 123: return "Left";
        case 124: return "Right";
        case 126: return "Up";
        case 125: return "Down";
        case 115: return "Home";
        case 119: return "End";
        case 116: return "Page Up";
        case 121: return "Page Down";
        case 114: return "Insert";
        case 76: return "Enter";
        case 71: return "Num Lock";
        default: break;
    }
    static constexpr std::array<std::uint16_t, 20> functionKeys{122, 120, 99,  118, 96,  97, 98, 100, 101, 109,
                                                                103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    for (std::size_t i = 0; i < functionKeys.size(); ++i)
        if (functionKeys[i] == code) return "F" + std::to_string(i + 1);
    return std::nullopt;
}

std::string keyNumber(std::uint16_t code) { return "Key " + std::to_string(code); }

// A JSON number that is a whole, non-negative value up to `max` (49 and 49.0 alike).
std::optional<std::uint64_t> wholeNumber(const nlohmann::json& v, std::uint64_t max) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        return n <= max ? std::optional(n) : std::nullopt;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (d >= 0.0 && d <= static_cast<double>(max) && d < 18446744073709551616.0 &&
            d == static_cast<double>(static_cast<std::uint64_t>(d)))
            return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;  // negative, fractional or not a number
}

}  // namespace

std::optional<std::uint64_t> Shortcut::flag(std::uint16_t modifierKey) {
    switch (modifierKey) {
        case 54:
        case 55: return command;
        case 56:
        case 60: return shift;
        case 58:
        case 61: return option;
        case 59:
        case 62: return control;
        case 63: return function;
        default: return std::nullopt;  // Caps Lock (57) and every other key
    }
}

bool Shortcut::isModifierKey(std::uint16_t keyCode) { return keyCode >= 54 && keyCode <= 63 && keyCode != 57; }

std::string Shortcut::symbols(std::uint64_t flags) {
    std::string out;
    auto add = [&](const char* name) { out += (out.empty() ? "" : "+") + std::string(name); };
    if (flags & function) add("\U0001F310");
    if (flags & control) add("Ctrl");
    if (flags & option) add("Alt");
    if (flags & shift) add("Shift");
    if (flags & command) add("Super");
    return out;
}

std::string Shortcut::modifierKeyName(std::uint16_t keyCode) {
    switch (keyCode) {
        case 54: return "Right Super";
        case 55: return "Left Super";
        case 56: return "Left Shift";
        case 58: return "Left Alt";
        case 59: return "Left Ctrl";
        case 60: return "Right Shift";
        case 61: return "Right Alt";
        case 62: return "Right Ctrl";
        case 63: return "\U0001F310";
        default: return keyNumber(keyCode);
    }
}

namespace {

struct LayoutSlot {
    std::mutex mutex;
    std::shared_ptr<platform::KeyboardLayout> layout;
};

LayoutSlot& layoutSlot() {
    static LayoutSlot slot;
    return slot;
}

}  // namespace

std::shared_ptr<platform::KeyboardLayout> Shortcut::keyboardLayout() {
    auto& slot = layoutSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.layout) slot.layout = std::make_shared<platform::X11KeyboardLayout>();
    return slot.layout;
}

void Shortcut::setKeyboardLayout(std::shared_ptr<platform::KeyboardLayout> layout) {
    auto& slot = layoutSlot();
    std::lock_guard lock(slot.mutex);
    slot.layout = std::move(layout);
}

std::string Shortcut::keyName(std::uint16_t keyCode) { return keyName(keyCode, keyboardLayout().get()); }

std::string Shortcut::triggerLabel() {
    // Without a stored custom shortcut the monitor listens for the Globe/Fn key.
    if (Prefs::trigger() == Prefs::Trigger::custom)
        if (auto s = stored()) return s->description();
    return onKeyboard(globe().keyCode) ? "\U0001F310" : "your shortcut";
}

bool Shortcut::onKeyboard(std::uint16_t keyCode) {
    const auto layout = keyboardLayout();
    return !layout || layout->hasKey(keyCode);
}

std::string Shortcut::keyName(std::uint16_t keyCode, platform::KeyboardLayout* layout) {
    if (auto fixed = fixedKeyName(keyCode)) return *fixed;
    if (layout)
        if (auto typed = layout->character(keyCode); typed && !typed->empty()) {
            const std::string upper = text::s8(text::upper(text::u(*typed)));
            if (!upper.empty()) return upper;
        }
    return keyNumber(keyCode);
}

std::string Shortcut::description() const {
    if (isModifierOnly) {
        // The key's own flag is held whenever the key is: a recorded "Alt" beside Right Alt
        // (both Alt keys went down) asks for nothing more than Right Alt alone.
        const std::uint64_t own = flag(keyCode).value_or(0);
        const std::string others = symbols(modifiers & ~own);
        const std::string name = modifierKeyName(keyCode);
        return others.empty() ? name : others + " + " + name;
    }
    const std::string mods = symbols(modifiers);
    return mods.empty() ? keyName(keyCode) : mods + "+" + keyName(keyCode);
}

bool Shortcut::involves(std::uint16_t modifierKey) const {
    if (!isModifierOnly) return false;
    if (modifierKey == keyCode) return true;
    if (modifierKey < 54 || modifierKey > 63 || modifierKey == 57) return false;
    const auto f = flag(modifierKey);
    return f && (modifiers & *f) != 0;
}

std::string Shortcut::toJSON() const {
    return "{\"keyCode\":" + std::to_string(keyCode) + ",\"modifiers\":" + std::to_string(modifiers) +
           ",\"isModifierOnly\":" + (isModifierOnly ? "true" : "false") + "}";
}

std::optional<Shortcut> Shortcut::fromJSON(std::string_view json) {
    const auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return std::nullopt;
    const auto key = doc.find("keyCode");
    const auto mods = doc.find("modifiers");
    const auto only = doc.find("isModifierOnly");
    if (key == doc.end() || mods == doc.end() || only == doc.end()) return std::nullopt;
    const auto code = wholeNumber(*key, 0xFFFF);
    const auto flags = wholeNumber(*mods, UINT64_MAX);
    if (!code || !flags || !only->is_boolean()) return std::nullopt;
    return Shortcut{static_cast<std::uint16_t>(*code), *flags, only->get<bool>()};
}

std::optional<Shortcut> Shortcut::stored() {
    const auto bytes = platform::Defaults::standard().data(Prefs::Key::customShortcut);
    if (!bytes) return std::nullopt;
    return fromJSON(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

void Shortcut::setStored(const std::optional<Shortcut>& value) {
    auto& defaults = platform::Defaults::standard();
    if (value) {
        const std::string json = value->toJSON();
        defaults.setData(Prefs::Key::customShortcut, platform::Defaults::Bytes(json.begin(), json.end()));
    } else {
        defaults.remove(Prefs::Key::customShortcut);
    }
    platform::NotificationCenter::defaultCenter().post(wendlowTriggerChanged);
}

}  // namespace wendlow
