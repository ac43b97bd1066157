#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// The main actor: one thread that runs posted closures in the order they were posted.
// The application installs a queue driven by its Qt event loop; tests install a
// ManualMainQueue and drain it themselves.
class MainQueue {
public:
    using Job = std::function<void()>;
    virtual ~MainQueue() = default;

    // Queues `job` to run on the main thread after everything posted before it.
    virtual void post(Job job) = 0;
    // True on the thread that runs the queue's jobs.
    virtual bool isMainThread() const = 0;

    // Runs `job` now when already on the main thread, else posts it.
    void dispatch(Job job) {
        if (isMainThread()) job();
        else post(std::move(job));
    }

    // The process's main queue. Until one is installed, a ThreadMainQueue is created on
    // first use.
    static MainQueue& shared();
    static void install(std::shared_ptr<MainQueue> queue);
};

// A main queue with its own thread.
class ThreadMainQueue final : public MainQueue {
public:
    ThreadMainQueue();
    ~ThreadMainQueue() override;
    void post(Job job) override;
    bool isMainThread() const override;
    // Blocks until every job posted before the call has run.
    void sync();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// A main queue whose jobs run only when the owner drains it. The thread that creates it
// is its main thread.
class ManualMainQueue final : public MainQueue {
public:
    ManualMainQueue();
    void post(Job job) override;
    bool isMainThread() const override;
    // Runs queued jobs, including those they post, until none is left; returns how many ran.
    int drain();
    // Waits (real time) for at least one job, then drains. Returns how many ran.
    int drainWaiting(std::chrono::milliseconds timeout);
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    std::thread::id owner_;
};

}  // namespace platform
