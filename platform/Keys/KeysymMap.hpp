#pragma once

// The mapping between the application's key codes and X11 keysyms, used by the X11 tap and
// sender and to name keys in messages. It reads X's header constants only and links no X
// library. A key is identified by the keysym of its first level in the first group.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::x11 {

// The application's key code for a keysym; absent for keys it has no code for.
std::optional<std::uint16_t> keyCodeForKeysym(unsigned long keysym);
// The keysym to press for an application key code; absent when there is none.
std::optional<unsigned long> keysymForKeyCode(std::uint16_t keyCode);
// X modifier masks (ShiftMask, ControlMask, Mod1Mask, Mod4Mask) for application flags;
// Fn has no X modifier and maps to nothing.
unsigned int xModifiersForFlags(std::uint64_t flags);
// The name of the key an application key code stands for ("Escape", "Space", "A", "F9");
// absent for codes without a keysym or a name.
std::optional<std::string> keyNameForKeyCode(std::uint16_t keyCode);

}  // namespace platform::x11
