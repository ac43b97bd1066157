#include "app/Support/Relaunch.hpp"

#include "app/Support/AppMover.hpp"
#include "app/Support/Log.hpp"
#include "platform/MainQueue.hpp"

namespace wendlow {

std::filesystem::path Relaunch::executable() {
    if (const auto image = AppMover::bundleLocation()) return *image;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("wendlow") : self;
}

bool Relaunch::relaunch(const std::filesystem::path& target, std::function<void()> terminate) {
    const bool started = AppMover::reopenLater(target);
    if (!started) Log::app.error("relaunch failed to start %s", target.c_str());
    platform::MainQueue::shared().post([terminate = std::move(terminate)] {
        if (terminate) terminate();
    });
    return started;
}

}  // namespace wendlow
