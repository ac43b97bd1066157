#pragma once

#include "platform/MainQueue.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Qt defines "emit" and "slots" as macros; keep them out of this header whatever was
// included before it.
#pragma push_macro("emit")
#pragma push_macro("slots")
#undef emit
#undef slots

namespace platform {

// Keeps a subscription alive; destroying or reset()-ing it unsubscribes.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (cancel_) std::exchange(cancel_, nullptr)();
    }
    explicit operator bool() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

// A list of subscribers called on the main queue for each emit(). Delivery is always
// posted, so a subscriber runs after the emitting call returned; a subscriber removed
// before its delivery runs is not called.
template <class... Args>
class Signal {
public:
    using Handler = std::function<void(const Args&...)>;

    explicit Signal(MainQueue* queue = nullptr) : queue_(queue) {}

    [[nodiscard]] Subscription subscribe(Handler handler) {
        auto slot = std::make_shared<Slot>();
        slot->handler = std::move(handler);
        {
            std::lock_guard lock(state_->mutex);
            state_->slots.push_back(slot);
        }
        std::weak_ptr<State> weakState = state_;
        return Subscription([weakState, slot] {
            slot->alive = false;
            if (auto state = weakState.lock()) {
                std::lock_guard lock(state->mutex);
                std::erase(state->slots, slot);
            }
        });
    }

    void emit(const Args&... args) const {
        std::vector<std::shared_ptr<Slot>> slots;
        {
            std::lock_guard lock(state_->mutex);
            slots = state_->slots;
        }
        if (slots.empty()) return;
        MainQueue& queue = queue_ ? *queue_ : MainQueue::shared();
        queue.post([slots = std::move(slots), ... args = args] {
            for (const auto& slot : slots)
                if (slot->alive) slot->handler(args...);
        });
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->slots.size();
    }

private:
    struct Slot {
        Handler handler;
        std::atomic<bool> alive{true};
    };
    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<Slot>> slots;
    };
    MainQueue* queue_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A value whose subscribers hear about it only when it really changes (by operator==).
// Read and written on the main thread.
template <class T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial, MainQueue* queue = nullptr) : value_(std::move(initial)), changed_(queue) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Stores `v`; notifies and returns true only when it differs from the current value.
    bool set(T v) {
        if (v == value_) {
            value_ = std::move(v);
            return false;
        }
        value_ = std::move(v);
        changed_.emit(value_);
        return true;
    }
    Observable& operator=(T v) {
        set(std::move(v));
        return *this;
    }

    // Changes `value` in place with `fn` and notifies once, unconditionally (an observed mutation).
    template <class F>
    void mutate(F&& fn) {
        fn(value_);
        changed_.emit(value_);
    }

    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> handler) {
        return changed_.subscribe(std::move(handler));
    }

private:
    T value_{};
    Signal<T> changed_;
};

}  // namespace platform

#pragma pop_macro("slots")
#pragma pop_macro("emit")
