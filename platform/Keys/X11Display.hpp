#pragma once

// Shared by the X11 back-ends only (includes Xlib): display connections of our own and
// X error capture. Xlib's error handler is process-wide; ours catches errors on the
// connections opened here (never ending the process for them) and hands every other
// error to the handler that was installed before.

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace platform::x11 {

// Opens a connection (empty name: $DISPLAY) that the error handler knows as ours; nullptr
// when the display cannot be opened.
Display* openDisplay(const std::string& name);
void closeDisplay(Display* display);

// Collects the X errors this thread receives on our connections while it lives.
class ErrorTrap {
public:
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // XSync, then the errors so far.
    const std::vector<XErrorEvent>& sync(Display* display);
    const std::vector<XErrorEvent>& errors() const { return errors_; }
    void clear() { errors_.clear(); }

private:
    std::vector<XErrorEvent> errors_;
    std::vector<XErrorEvent>* previous_;
};

}  // namespace platform::x11
