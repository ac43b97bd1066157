#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace platform {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

inline Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}
inline Duration milliseconds(double ms) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(ms));
}
inline double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }
inline double toMilliseconds(Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A pending one-shot callback. Destroying the handle does not cancel it; cancel() does.
// Cancelling from inside another timer callback or any thread is safe; a callback that
// already started runs to its end.
class Timer {
public:
    struct State;
    Timer() = default;
    explicit Timer(std::shared_ptr<State> s) : state_(std::move(s)) {}
    void cancel();
    // True until the callback ran or the timer was cancelled.
    bool pending() const;

private:
    std::shared_ptr<State> state_;
};

struct Timer::State {
    std::mutex mutex;
    std::function<void()> fn;
    bool done = false;
};

// Monotonic time source with cancellable sleeps and one-shot timers.
// The real clock is SteadyClock; tests use VirtualClock and advance it by hand.
class Clock {
public:
    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;

    // Blocks for `d`; throws Cancelled as soon as `stop` is requested.
    virtual void sleepFor(Duration d, std::stop_token stop = {}) = 0;

    // Runs `fn` once, `delay` from now, on the clock's timer thread (SteadyClock) or in
    // the thread that advances time past it (VirtualClock). Callbacks should be short.
    virtual Timer schedule(Duration delay, std::function<void()> fn) = 0;

    // The process's steady clock.
    static std::shared_ptr<Clock> steady();
};

class SteadyClock final : public Clock {
public:
    SteadyClock();
    ~SteadyClock() override;
    TimePoint now() const override;
    void sleepFor(Duration d, std::stop_token stop = {}) override;
    Timer schedule(Duration delay, std::function<void()> fn) override;

private:
    void timerLoop(std::stop_token st);

    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::multimap<TimePoint, std::shared_ptr<Timer::State>> timers_;
    std::jthread thread_;
};

// Time moves only when advance() is called. Sleepers wake and timers fire, in deadline
// order, as advance() passes their deadlines.
class VirtualClock final : public Clock {
public:
    VirtualClock() = default;
    TimePoint now() const override;
    void sleepFor(Duration d, std::stop_token stop = {}) override;
    Timer schedule(Duration delay, std::function<void()> fn) override;

    // Moves time forward by `d`. Due timers run in this thread before it returns; each
    // sleeper whose deadline passed is released.
    void advance(Duration d);
    // Threads currently blocked in sleepFor.
    int sleepers() const;
    // Blocks (in real time, at most `timeout`) until at least `n` threads sleep.
    bool waitForSleepers(int n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    // Timers not yet fired or cancelled.
    int pendingTimers() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any cv_;
    TimePoint now_{};
    int sleepers_ = 0;
    std::multimap<TimePoint, std::shared_ptr<Timer::State>> timers_;
};

}  // namespace platform
