#pragma once

#include <cstdint>

// Key codes and modifier flags as the application stores them: the virtual key codes of
// the ANSI Mac keyboard and the Mac event-flag bits. The X11 back-ends map to and from them.
namespace platform::keys {

inline constexpr std::uint16_t kA = 0, kS = 1, kD = 2, kF = 3, kH = 4, kG = 5, kZ = 6, kX = 7, kC = 8, kV = 9;
inline constexpr std::uint16_t kB = 11, kQ = 12, kW = 13, kE = 14, kR = 15, kY = 16, kT = 17;
inline constexpr std::uint16_t kReturn = 36, kTab = 48, kSpace = 49, kDelete = 51, kEscape = 53;
inline constexpr std::uint16_t kRightCommand = 54, kCommand = 55, kShift = 56, kCapsLock = 57, kOption = 58,
                               kControl = 59, kRightShift = 60, kRightOption = 61, kRightControl = 62,
                               kFunction = 63;
inline constexpr std::uint16_t kF1 = 122, kF2 = 120, kF3 = 99, kF4 = 118, kF5 = 96, kF6 = 97, kF7 = 98, kF8 = 100,
                               kF9 = 101, kF10 = 109, kF11 = 103, kF12 = 111;
inline constexpr std::uint16_t kLeftArrow = 123, kRightArrow = 124, kDownArrow = 125, kUpArrow = 126;
// A key the mapping does not know (still reported, so that it counts as "another key").
inline constexpr std::uint16_t kUnknown = 0xFFFF;

inline constexpr std::uint64_t flagCapsLock = 0x10000;
inline constexpr std::uint64_t flagShift = 0x20000;
inline constexpr std::uint64_t flagControl = 0x40000;
inline constexpr std::uint64_t flagOption = 0x80000;
inline constexpr std::uint64_t flagCommand = 0x100000;
inline constexpr std::uint64_t flagFunction = 0x800000;
// The modifiers that count for triggers and shortcuts (Caps Lock excluded).
inline constexpr std::uint64_t modifierMask = 0x9E0000;

// The flag a modifier key sets; 0 for other keys (and for Caps Lock, which toggles).
constexpr std::uint64_t flagForModifierKey(std::uint16_t code) {
    switch (code) {
        case kRightCommand:
        case kCommand: return flagCommand;
        case kShift:
        case kRightShift: return flagShift;
        case kOption:
        case kRightOption: return flagOption;
        case kControl:
        case kRightControl: return flagControl;
        case kFunction: return flagFunction;
        default: return 0;
    }
}

// Modifier keys report flags-changed events rather than key down/up (Caps Lock included).
constexpr bool isModifierKeyCode(std::uint16_t code) { return code >= kRightCommand && code <= kFunction; }

}  // namespace platform::keys
