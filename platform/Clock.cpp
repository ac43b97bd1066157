#include "platform/Clock.hpp"

#include "platform/Error.hpp"

#include <vector>

namespace platform {

namespace {
// Runs a timer's callback at most once, unless it was cancelled first.
void fire(const std::shared_ptr<Timer::State>& state) {
    std::function<void()> fn;
    {
        std::lock_guard lock(state->mutex);
        if (state->done) return;
        state->done = true;
        fn = std::move(state->fn);
    }
    if (fn) fn();
}
}  // namespace

void Timer::cancel() {
    if (!state_) return;
    std::function<void()> dropped;
    std::lock_guard lock(state_->mutex);
    state_->done = true;
    dropped = std::move(state_->fn);
}

bool Timer::pending() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->done;
}

std::shared_ptr<Clock> Clock::steady() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
    return clock;
}

// --- SteadyClock --------------------------------------------------------------

SteadyClock::SteadyClock() : thread_([this](std::stop_token st) { timerLoop(st); }) {}

SteadyClock::~SteadyClock() {
    thread_.request_stop();
    cv_.notify_all();
}

TimePoint SteadyClock::now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

void SteadyClock::sleepFor(Duration d, std::stop_token stop) {
    if (stop.stop_requested()) throw Cancelled();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    const auto deadline = now() + d;
    cv.wait_until(lock, stop, deadline, [] { return false; });
    if (stop.stop_requested()) throw Cancelled();
}

Timer SteadyClock::schedule(Duration delay, std::function<void()> fn) {
    auto state = std::make_shared<Timer::State>();
    state->fn = std::move(fn);
    {
        std::lock_guard lock(mutex_);
        timers_.emplace(now() + delay, state);
    }
    cv_.notify_all();
    return Timer(state);
}

void SteadyClock::timerLoop(std::stop_token st) {
    std::unique_lock lock(mutex_);
    while (!st.stop_requested()) {
        if (timers_.empty()) {
            cv_.wait(lock, st, [this] { return !timers_.empty(); });
            continue;
        }
        auto first = timers_.begin();
        if (first->first > now()) {
            const auto deadline = first->first;
            cv_.wait_until(lock, st, deadline, [this, deadline] {
                return !timers_.empty() && timers_.begin()->first < deadline;
            });
            continue;
        }
        auto state = first->second;
        timers_.erase(first);
        lock.unlock();
        fire(state);
        lock.lock();
    }
}

// --- VirtualClock -------------------------------------------------------------

TimePoint VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::sleepFor(Duration d, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (stop.stop_requested()) throw Cancelled();
    const auto deadline = now_ + d;
    ++sleepers_;
    cv_.notify_all();
    const bool woke = cv_.wait(lock, stop, [&] { return now_ >= deadline; });
    --sleepers_;
    cv_.notify_all();
    if (!woke) throw Cancelled();
}

Timer VirtualClock::schedule(Duration delay, std::function<void()> fn) {
    auto state = std::make_shared<Timer::State>();
    state->fn = std::move(fn);
    std::lock_guard lock(mutex_);
    timers_.emplace(now_ + delay, state);
    return Timer(state);
}

void VirtualClock::advance(Duration d) {
    std::unique_lock lock(mutex_);
    const auto target = now_ + d;
    // Step through each timer deadline on the way so callbacks see their own time.
    while (!timers_.empty() && timers_.begin()->first <= target) {
        auto first = timers_.begin();
        if (first->first > now_) now_ = first->first;
        auto state = first->second;
        timers_.erase(first);
        cv_.notify_all();
        lock.unlock();
        fire(state);
        lock.lock();
    }
    if (target > now_) now_ = target;
    cv_.notify_all();
}

int VirtualClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

bool VirtualClock::waitForSleepers(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::stop_token none;
    return cv_.wait_for(lock, none, timeout, [&] { return sleepers_ >= n; });
}

int VirtualClock::pendingTimers() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [when, state] : timers_) {
        std::lock_guard stateLock(state->mutex);
        if (!state->done) ++n;
    }
    return n;
}

}  // namespace platform
