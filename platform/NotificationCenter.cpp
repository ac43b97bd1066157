#include "platform/NotificationCenter.hpp"

#include <algorithm>

namespace platform {

Subscription NotificationCenter::addObserver(const std::string& name, Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->handler = std::move(handler);
    entry->alive = std::make_shared<std::atomic<bool>>(true);
    {
        std::lock_guard lock(mutex_);
        observers_[name].push_back(entry);
    }
    return Subscription([this, name, entry] {
        entry->alive->store(false);
        std::lock_guard lock(mutex_);
        auto it = observers_.find(name);
        if (it == observers_.end()) return;
        std::erase(it->second, entry);
        if (it->second.empty()) observers_.erase(it);
    });
}

void NotificationCenter::post(const std::string& name, std::any object) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(mutex_);
        auto it = observers_.find(name);
        if (it == observers_.end()) return;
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
    std::lock_guard lock(mutex_);
    auto it = observers_.find(name);
    return it == observers_.end() ? 0 : it->second.size();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

}  // namespace platform
