#include "platform/Audio/DeviceWatcher.hpp"

namespace platform {

void ManualDeviceWatcher::start(Handler onChange) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(onChange);
    watching_ = true;
    ++starts_;
}

void ManualDeviceWatcher::stop() {
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
    watching_ = false;
}

bool ManualDeviceWatcher::fire() {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (!watching_) return false;
        handler = handler_;
    }
    if (handler) handler();
    return true;
}

bool ManualDeviceWatcher::watching() const {
    std::lock_guard lock(mutex_);
    return watching_;
}

int ManualDeviceWatcher::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

}  // namespace platform
