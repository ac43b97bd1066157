#include "platform/Audio/UdevSoundWatcher.hpp"

#include <libudev.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <cstdint>
#include <thread>

namespace platform {

namespace {

// Where device events come from: a descriptor to wait on, a way to take the waiting events
// off it and a way to let it go.
struct EventSource {
    int fd = -1;
    std::function<void()> drain;
    std::function<void()> release;
};

// One watching thread: waits for events, lets a burst settle, calls the handler once; ends
// when `wake` becomes readable. Owns the source and `wake`.
std::thread watch(EventSource source, DeviceWatcher::Handler onChange, int wake, int settleMs) {
    return std::thread([source = std::move(source), onChange = std::move(onChange), wake, settleMs] {
        bool pending = false;
        for (;;) {
            pollfd fds[2] = {{source.fd, POLLIN, 0}, {wake, POLLIN, 0}};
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
                source.drain();
                pending = true;
            }
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        }
        source.release();
        ::close(wake);
    });
}

// A DeviceWatcher over an event source made afresh by each start().
class LoopWatcher : public DeviceWatcher {
public:
    using MakeSource = std::function<std::optional<EventSource>()>;
    LoopWatcher(MakeSource make, int settleMs) : make_(std::move(make)), settleMs_(settleMs) {}
    ~LoopWatcher() override { stop(); }

    void start(Handler onChange) override {
        std::lock_guard lock(mutex_);
        end();
        available_ = false;
        auto source = make_();
        if (!source) return;
        const int wake = ::eventfd(0, EFD_CLOEXEC);
        if (wake < 0) {
            source->release();
            return;
        }
        wake_ = wake;
        available_ = true;
        thread_ = watch(std::move(*source), std::move(onChange), wake, settleMs_);
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        end();
    }

    bool available() const { return available_.load(); }

private:
    void end() {
        if (!thread_.joinable()) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();  // stopped from its own handler
        else thread_.join();
        wake_ = -1;
    }

    MakeSource make_;
    int settleMs_;
    std::mutex mutex_;
    std::thread thread_;
    int wake_ = -1;
    std::atomic<bool> available_{false};
};

std::optional<EventSource> udevSource() {
    udev* context = udev_new();
    if (!context) return std::nullopt;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "sound", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor) udev_monitor_unref(monitor);
        udev_unref(context);
        return std::nullopt;
    }
    EventSource source;
    source.fd = udev_monitor_get_fd(monitor);
    source.drain = [monitor] {
        while (udev_device* device = udev_monitor_receive_device(monitor)) udev_device_unref(device);
    };
    source.release = [context, monitor] {
        udev_monitor_unref(monitor);
        udev_unref(context);
    };
    return source;
}

}  // namespace

struct UdevSoundWatcher::Impl {
    explicit Impl(int settleMs) : loop(udevSource, settleMs) {}
    LoopWatcher loop;
};

UdevSoundWatcher::UdevSoundWatcher(int settleMilliseconds) : impl_(std::make_unique<Impl>(settleMilliseconds)) {}

UdevSoundWatcher::~UdevSoundWatcher() { stop(); }

void UdevSoundWatcher::start(Handler onChange) { impl_->loop.start(std::move(onChange)); }

void UdevSoundWatcher::stop() { impl_->loop.stop(); }

bool UdevSoundWatcher::isAvailable() const { return impl_->loop.available(); }

std::unique_ptr<DeviceWatcher> UdevSoundWatcher::overDescriptor(int fd, int settleMilliseconds) {
    // The descriptor is taken once; a second start has nothing left to watch.
    auto owned = std::make_shared<int>(fd);
    return std::make_unique<LoopWatcher>(
        [owned]() -> std::optional<EventSource> {
            const int taken = std::exchange(*owned, -1);
            if (taken < 0) return std::nullopt;
            EventSource source;
            source.fd = taken;
            ::fcntl(taken, F_SETFL, ::fcntl(taken, F_GETFL) | O_NONBLOCK);
            source.drain = [taken] {
                char buffer[256];
                while (::read(taken, buffer, sizeof buffer) > 0) {
                }
            };
            source.release = [taken] { ::close(taken); };
            return source;
        },
        settleMilliseconds);
}

}  // namespace platform
