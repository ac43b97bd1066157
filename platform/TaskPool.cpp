#include "platform/TaskPool.hpp"

#include <algorithm>

namespace platform {

TaskPool::TaskPool(unsigned threads) {
    threads = std::max(1u, threads);
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        workers_.emplace_back([this] {
            std::unique_lock lock(mutex_);
            for (;;) {
                cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                auto job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job();
                lock.lock();
            }
        });
    }
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& w : workers_) {
        if (w.get_id() == std::this_thread::get_id()) w.detach();
        else w.join();
    }
}

void TaskPool::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

unsigned TaskPool::defaultThreadCount() { return std::max(2u, std::thread::hardware_concurrency()); }

TaskPool& TaskPool::shared() {
    // Generous size: shared work may block (downloads, model loads).
    static TaskPool pool(std::max(8u, defaultThreadCount()));
    return pool;
}

}  // namespace platform
