#pragma once

#include "platform/Error.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace platform {

// A blocking queue that can be closed: the stand-in for an asynchronous stream.
// Unbounded keeps every element; keepNewest(n) drops the oldest when full.
// After close() readers get the remaining elements, then nullopt.
template <class T>
class Channel {
public:
    enum class Mode { unbounded, keepNewest };

    Channel() = default;
    static Channel keepNewest(std::size_t capacity) { return Channel(Mode::keepNewest, capacity); }

    Channel(Channel&& other) noexcept {
        std::lock_guard lock(other.mutex_);
        mode_ = other.mode_;
        capacity_ = other.capacity_;
        items_ = std::move(other.items_);
        closed_ = other.closed_;
    }

    // Adds an element; returns false (and drops it) when the channel is closed.
    bool send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            if (mode_ == Mode::keepNewest && capacity_ > 0 && items_.size() >= capacity_) items_.pop_front();
            if (mode_ == Mode::keepNewest && capacity_ == 0) return true;
            items_.push_back(std::move(value));
        }
        cv_.notify_one();
        return true;
    }

    // Ends the stream. Waiting readers wake; elements already queued can still be read.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        cv_.notify_all();
    }

    // Next element, blocking; nullopt once closed and drained. Throws Cancelled on stop.
    std::optional<T> receive(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait(lock, stop, [this] { return closed_ || !items_.empty(); })) throw Cancelled();
        return takeLocked();
    }

    // Like receive(), but nullopt also when nothing arrives within `timeout` (real time).
    std::optional<T> receiveFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        std::stop_token none;
        cv_.wait_for(lock, none, timeout, [this] { return closed_ || !items_.empty(); });
        return takeLocked();
    }

    std::optional<T> tryReceive() {
        std::lock_guard lock(mutex_);
        return takeLocked();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    Channel(Mode mode, std::size_t capacity) : mode_(mode), capacity_(capacity) {}

    std::optional<T> takeLocked() {
        if (items_.empty()) return std::nullopt;
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    Mode mode_ = Mode::unbounded;
    std::size_t capacity_ = 0;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace platform
