#include "app/App/DisplayCheck.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace wendlow {

namespace {

constexpr const char* needs = "Wendlow needs an X11 desktop session (DISPLAY)";

// "xcb", "xcb:option=…" and an empty value all mean the X11 plugin.
bool wantsX11(const char* qtPlatform) {
    if (!qtPlatform || !*qtPlatform) return true;
    const std::string_view p(qtPlatform);
    return p.substr(0, p.find(':')) == "xcb";
}

}  // namespace

std::optional<std::string> DisplayCheck::problem(const char* display, const char* qtPlatform) {
    if (!wantsX11(qtPlatform)) return std::nullopt;
    if (!display || !*display)
        return std::string(needs) + ": DISPLAY is not set. Start it from your desktop session, or set DISPLAY.";
    Display* connection = XOpenDisplay(display);
    if (!connection)
        return std::string(needs) + ": cannot open display \"" + display + "\".";
    XCloseDisplay(connection);
    return std::nullopt;
}

std::optional<std::string> DisplayCheck::problem() {
    return problem(std::getenv("DISPLAY"), std::getenv("QT_QPA_PLATFORM"));
}

}  // namespace wendlow
