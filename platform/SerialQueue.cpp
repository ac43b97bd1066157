#include "platform/SerialQueue.hpp"

#include <pthread.h>

namespace platform {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] {
        // Thread names are limited to 15 bytes.
        pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
            if (blocks_.empty()) return;
            auto block = std::move(blocks_.front());
            blocks_.pop_front();
            lock.unlock();
            block();
            lock.lock();
        }
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (isCurrent()) thread_.detach();
    else thread_.join();
}

void SerialQueue::async(std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    cv_.notify_all();
}

}  // namespace platform
