#pragma once

#include "platform/MainQueue.hpp"
#include "platform/Signal.hpp"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    std::any object;  // empty when posted without one
};

// In-process bus of named notifications. Observers always run on the main queue, after
// the posting call returned, in the order they were added.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    explicit NotificationCenter(MainQueue* queue = nullptr) : queue_(queue) {}

    [[nodiscard]] Subscription addObserver(const std::string& name, Handler handler);
    void post(const std::string& name, std::any object = {});
    std::size_t observerCount(const std::string& name) const;

    // The default centre of the process.
    static NotificationCenter& defaultCenter();

private:
    struct Entry {
        Handler handler;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    struct State {
        std::mutex mutex;
        std::map<std::string, std::vector<std::shared_ptr<Entry>>> observers;
    };
    MainQueue* queue_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform
