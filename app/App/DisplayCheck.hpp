#pragma once

#include <optional>
#include <string>

namespace wendlow {

// The desktop application runs in an X11 session. Before Qt starts (and aborts with a note
// about platform plugins) the executable checks that DISPLAY names a display it can open.
// A Qt platform chosen by hand other than "xcb" (offscreen, minimal) needs no display.
struct DisplayCheck {
    // The message to print and exit with; nothing when the session is usable.
    // `display` is $DISPLAY, `qtPlatform` is $QT_QPA_PLATFORM (either may be unset).
    static std::optional<std::string> problem(const char* display, const char* qtPlatform);
    // problem() for this process's environment.
    static std::optional<std::string> problem();
};

}  // namespace wendlow
