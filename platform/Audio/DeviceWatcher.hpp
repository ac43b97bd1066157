#pragma once

#include <functional>
#include <mutex>

namespace platform {

// Tells when the machine's sound devices change (a microphone plugged in or pulled out).
class DeviceWatcher {
public:
    using Handler = std::function<void()>;

    virtual ~DeviceWatcher() = default;
    // Starts watching (again): `onChange` runs on the watcher's own thread once per change;
    // a burst of events from one plug gives one call. Replaces an earlier handler.
    virtual void start(Handler onChange) = 0;
    // Stops watching; once it returns no call of the handler is running or will start
    // (except when called from inside the handler itself).
    virtual void stop() = 0;
};

// A watcher a test drives by hand: fire() runs the handler on the calling thread.
class ManualDeviceWatcher : public DeviceWatcher {
public:
    void start(Handler onChange) override;
    void stop() override;
    // Runs the handler when watching; false when not.
    bool fire();
    bool watching() const;
    int starts() const;

private:
    mutable std::mutex mutex_;
    Handler handler_;
    bool watching_ = false;
    int starts_ = 0;
};

}  // namespace platform
