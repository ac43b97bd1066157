#include "platform/Keys/X11Display.hpp"

#include <algorithm>
#include <mutex>

namespace platform::x11 {

namespace {

std::mutex registryMutex;
std::vector<Display*>& ours() {
    static std::vector<Display*> displays;
    return displays;
}
XErrorHandler previousHandler = nullptr;
thread_local std::vector<XErrorEvent>* trapped = nullptr;

int onError(Display* display, XErrorEvent* event) {
    if (trapped) {
        trapped->push_back(*event);
        return 0;
    }
    {
        std::lock_guard lock(registryMutex);
        auto& list = ours();
        if (std::find(list.begin(), list.end(), display) != list.end()) return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

}  // namespace

Display* openDisplay(const std::string& name) {
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) return nullptr;
    std::lock_guard lock(registryMutex);
    static bool installed = false;
    if (!installed) {
        previousHandler = XSetErrorHandler(&onError);
        installed = true;
    }
    ours().push_back(display);
    return display;
}

void closeDisplay(Display* display) {
    if (!display) return;
    XCloseDisplay(display);
    std::lock_guard lock(registryMutex);
    std::erase(ours(), display);
}

ErrorTrap::ErrorTrap() : previous_(trapped) { trapped = &errors_; }

ErrorTrap::~ErrorTrap() { trapped = previous_; }

const std::vector<XErrorEvent>& ErrorTrap::sync(Display* display) {
    XSync(display, False);
    return errors_;
}

}  // namespace platform::x11
