#pragma once
// How every streaming recogniser runs its operations.
//
// The decoding operations (load, process, finish, reset, clean-up) run one at a time: each
// holds a `Turn` of the recogniser's gate, across its model predictions. A callback never runs
// inside a turn. An operation queues what its callbacks are to receive while it holds the turn
// and hands the queue to `runCallbacks`, which gives the gate up, calls them in order and takes
// the gate again. A callback may therefore call any operation of the same recogniser.
//
// Reset and clean-up start a new generation. An operation that gave the gate up for its
// callbacks asks on taking it back whether a reset or clean-up ran meanwhile (from a callback
// or from another thread); if so it stops, as the stream it was decoding is gone.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// Callbacks and the texts they receive, collected under a lock and called after it is released.
class PendingCallbacks {
public:
    using Callback = std::function<void(const std::string&)>;

    // Queues a call; an empty callback is dropped.
    void add(const Callback& callback, std::string text) {
        if (callback) calls_.emplace_back(callback, std::move(text));
    }
    bool empty() const noexcept { return calls_.empty(); }
    // Calls every queued callback in order and empties the queue; a callback that throws ends
    // the calls there and the error reaches the caller.
    void run() {
        auto calls = std::move(calls_);
        calls_.clear();
        for (const auto& [callback, text] : calls) callback(text);
    }

private:
    std::vector<std::pair<Callback, std::string>> calls_;
};

class StreamingOperationGate {
public:
    // The right to run one operation; taken on construction, given back on destruction.
    class Turn {
    public:
        explicit Turn(StreamingOperationGate& gate) : gate_(gate), lock_(gate.mutex_), generation_(gate.generation_) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        // Called by reset and clean-up: operations that gave the gate up meanwhile stop when they
        // take it back; this turn goes on.
        void startNewGeneration() noexcept { generation_ = ++gate_.generation_; }
        // Gives the gate up, calls the queued callbacks and takes the gate back. False when a
        // reset or clean-up ran meanwhile: the caller stops decoding.
        bool runCallbacks(PendingCallbacks& callbacks) {
            if (callbacks.empty()) return true;
            lock_.unlock();
            callbacks.run();
            lock_.lock();
            return generation_ == gate_.generation_;
        }

    private:
        StreamingOperationGate& gate_;
        std::unique_lock<std::mutex> lock_;
        std::uint64_t generation_;
    };

private:
    std::mutex mutex_;
    std::uint64_t generation_ = 0;  // guarded by mutex_
};

}  // namespace ostrel
