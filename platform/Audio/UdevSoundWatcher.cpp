#include "platform/Audio/UdevSoundWatcher.hpp"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace platform {

struct UdevSoundWatcher::Impl {
    int settleMs;
    std::mutex mutex;  // start() and stop()
    std::thread thread;
    int wake = -1;  // eventfd: tells the thread to end
    std::atomic<bool> available{false};

    // Uses nothing of the Impl: after a stop from inside the handler the thread runs on alone.
    static void run(udev* context, udev_monitor* monitor, Handler onChange, int wakeFd, int settleMs) {
        const int fd = udev_monitor_get_fd(monitor);
        bool pending = false;
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, pending ? settleMs : -1);
            if (ready < 0) continue;  // EINTR
            if (fds[1].revents) break;
            if (ready == 0) {
                // Quiet for the settle time after a burst: one call.
                pending = false;
                if (onChange) onChange();
                continue;
            }
            if (fds[0].revents & POLLIN) {
                while (udev_device* device = udev_monitor_receive_device(monitor)) {
                    udev_device_unref(device);
                    pending = true;
                }
            }
            if (fds[0].revents & (POLLERR | POLLHUP)) break;
        }
        udev_monitor_unref(monitor);
        udev_unref(context);
        ::close(wakeFd);
    }

    void end() {
        if (!thread.joinable()) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
        if (thread.get_id() == std::this_thread::get_id()) thread.detach();  // stopped from its own handler
        else thread.join();
        wake = -1;
    }
};

UdevSoundWatcher::UdevSoundWatcher(int settleMilliseconds) : impl_(std::make_unique<Impl>()) {
    impl_->settleMs = settleMilliseconds;
}

UdevSoundWatcher::~UdevSoundWatcher() { stop(); }

void UdevSoundWatcher::start(Handler onChange) {
    std::lock_guard lock(impl_->mutex);
    impl_->end();
    impl_->available = false;
    udev* context = udev_new();
    if (!context) return;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "sound", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor) udev_monitor_unref(monitor);
        udev_unref(context);
        return;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return;
    }
    impl_->wake = wake;
    impl_->available = true;
    impl_->thread = std::thread([context, monitor, wake, settle = impl_->settleMs, handler = std::move(onChange)]() mutable {
        Impl::run(context, monitor, std::move(handler), wake, settle);
    });
}

void UdevSoundWatcher::stop() {
    std::lock_guard lock(impl_->mutex);
    impl_->end();
}

bool UdevSoundWatcher::isAvailable() const { return impl_->available.load(); }

}  // namespace platform
