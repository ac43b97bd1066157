#pragma once

#include "platform/Audio/DeviceWatcher.hpp"

#include <memory>

namespace platform {

// Watches udev's "sound" subsystem (cards and their PCM devices appearing, going away or
// changing) on a thread of its own. Events that follow each other within `settle` make one
// call. Where there is no udev (some containers) it watches nothing and says so through
// isAvailable().
class UdevSoundWatcher : public DeviceWatcher {
public:
    explicit UdevSoundWatcher(int settleMilliseconds = 300);
    ~UdevSoundWatcher() override;
    UdevSoundWatcher(const UdevSoundWatcher&) = delete;
    UdevSoundWatcher& operator=(const UdevSoundWatcher&) = delete;

    void start(Handler onChange) override;
    void stop() override;
    // Whether the udev monitor could be opened by the last start().
    bool isAvailable() const;

    // The same watching loop over another event source: every readable moment of `fd` is
    // a device event (its bytes are read and dropped). The watcher owns and closes `fd`.
    // For tests, which write to a pipe instead of plugging in a microphone.
    static std::unique_ptr<DeviceWatcher> overDescriptor(int fd, int settleMilliseconds);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
