#include "platform/NotificationCenter.hpp"

#include <algorithm>

namespace platform {

Subscription NotificationCenter::addObserver(const std::string& name, Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->handler = std::move(handler);
    entry->alive = std::make_shared<std::atomic<bool>>(true);
    {
        std::lock_guard lock(state_->mutex);
        state_->observers[name].push_back(entry);
    }
    // The subscription may outlive the centre: it holds the shared state weakly.
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, name, entry] {
        entry->alive->store(false);
        auto state = weak.lock();
        if (!state) return;
        std::lock_guard lock(state->mutex);
        auto it = state->observers.find(name);
        if (it == state->observers.end()) return;
        std::erase(it->second, entry);
        if (it->second.empty()) state->observers.erase(it);
    });
}

void NotificationCenter::post(const std::string& name, std::any object) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->observers.find(name);
        if (it == state_->observers.end()) return;
        targets = it->second;
    }
    MainQueue& queue = queue_ ? *queue_ : MainQueue::shared();
    auto note = std::make_shared<Notification>(Notification{name, std::move(object)});
    queue.post([targets = std::move(targets), note] {
        for (const auto& e : targets)
            if (e->alive->load()) e->handler(*note);
    });
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->observers.find(name);
    return it == state_->observers.end() ? 0 : it->second.size();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

}  // namespace platform
