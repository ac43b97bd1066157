#include "platform/MainQueue.hpp"

namespace platform {

namespace {
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<MainQueue>& sharedSlot() {
    static std::shared_ptr<MainQueue> q;
    return q;
}
}  // namespace

MainQueue& MainQueue::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<ThreadMainQueue>();
    return *slot;
}

void MainQueue::install(std::shared_ptr<MainQueue> queue) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(queue);
}

// --- ThreadMainQueue ---------------------------------------------------------------

ThreadMainQueue::ThreadMainQueue() {
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    });
}

ThreadMainQueue::~ThreadMainQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

void ThreadMainQueue::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

bool ThreadMainQueue::isMainThread() const { return std::this_thread::get_id() == thread_.get_id(); }

void ThreadMainQueue::sync() {
    if (isMainThread()) return;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post([&] {
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

// --- ManualMainQueue ---------------------------------------------------------------

ManualMainQueue::ManualMainQueue() : owner_(std::this_thread::get_id()) {}

void ManualMainQueue::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

bool ManualMainQueue::isMainThread() const { return std::this_thread::get_id() == owner_; }

int ManualMainQueue::drain() {
    int ran = 0;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return ran;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
        ++ran;
    }
}

int ManualMainQueue::drainWaiting(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [this] { return !jobs_.empty(); });
    }
    return drain();
}

std::size_t ManualMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

}  // namespace platform
