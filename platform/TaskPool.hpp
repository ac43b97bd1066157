#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace platform {

// Fixed set of worker threads running submitted jobs in submission order.
// The stand-in for detached tasks: submit() returns a future of the job's result
// (or of the exception it threw).
class TaskPool {
public:
    explicit TaskPool(unsigned threads = defaultThreadCount());
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    template <class F>
    auto submit(F&& fn) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
        auto future = task->get_future();
        enqueue([task] { (*task)(); });
        return future;
    }

    unsigned size() const { return static_cast<unsigned>(workers_.size()); }

    static unsigned defaultThreadCount();
    // A process-wide pool for fire-and-forget work.
    static TaskPool& shared();

private:
    void enqueue(std::function<void()> job);

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// Joins a task group: waits for every future in order and returns their results.
template <class T>
std::vector<T> joinAll(std::vector<std::future<T>>& futures) {
    std::vector<T> out;
    out.reserve(futures.size());
    for (auto& f : futures) out.push_back(f.get());
    return out;
}

}  // namespace platform
