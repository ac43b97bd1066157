#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/Channel.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowTranscriptionUpdate.hpp"

namespace ostrel {

// Where a live recogniser keeps the producer end of its current update stream.
struct SlidingWindowUpdateSlot {
    std::mutex mutex;
    std::shared_ptr<platform::Channel<SlidingWindowTranscriptionUpdate>> producer;

    // Forgets the stored producer, but only when it is `channel`: a stream that has been
    // replaced must not disconnect the one that replaced it.
    void release(const std::shared_ptr<platform::Channel<SlidingWindowTranscriptionUpdate>>& channel) {
        std::lock_guard lock(mutex);
        if (producer == channel) producer.reset();
    }
};

// The consumer end of a live recogniser's updates (unbounded). Dropping it, or the recogniser
// finishing it, ends the stream; the recogniser is held weakly.
class SlidingWindowUpdateStream {
public:
    using Channel = platform::Channel<SlidingWindowTranscriptionUpdate>;

    SlidingWindowUpdateStream(std::shared_ptr<Channel> channel, std::weak_ptr<SlidingWindowUpdateSlot> slot)
        : channel_(std::move(channel)), slot_(std::move(slot)) {}
    SlidingWindowUpdateStream(SlidingWindowUpdateStream&&) noexcept = default;
    SlidingWindowUpdateStream& operator=(SlidingWindowUpdateStream&& other) noexcept {
        if (this != &other) {
            terminate();
            channel_ = std::move(other.channel_);
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    SlidingWindowUpdateStream(const SlidingWindowUpdateStream&) = delete;
    SlidingWindowUpdateStream& operator=(const SlidingWindowUpdateStream&) = delete;
    ~SlidingWindowUpdateStream() { terminate(); }

    // The next update, blocking; none once the stream has ended and is drained. Throws
    // platform::Cancelled when `stop` is requested.
    std::optional<SlidingWindowTranscriptionUpdate> next(std::stop_token stop = {}) {
        return channel_ ? channel_->receive(std::move(stop)) : std::nullopt;
    }
    std::optional<SlidingWindowTranscriptionUpdate> tryNext() { return channel_ ? channel_->tryReceive() : std::nullopt; }
    bool ended() const { return !channel_ || channel_->closed(); }

private:
    void terminate() {
        if (!channel_) return;
        channel_->close();
        if (auto slot = slot_.lock()) slot->release(channel_);
        channel_.reset();
    }

    std::shared_ptr<Channel> channel_;
    std::weak_ptr<SlidingWindowUpdateSlot> slot_;
};

}  // namespace ostrel
