#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/Channel.hpp"

namespace ostrel::PocketTtsSynthesizer {

// One generated frame: 1920 samples at 24 kHz.
struct AudioFrame {
    std::vector<float> samples;
    int frameIndex = 0;
    int chunkIndex = 0;
    int chunkCount = 0;
    std::optional<int> utteranceIndex;
};

// The producer and consumer ends of a frame stream: unbounded, single consumer, ends
// normally or with an error, and tells the producer when the consumer goes away.
class FrameChannel {
public:
    // Hands a frame on; false (and dropped) once the stream has ended.
    bool yield(AudioFrame frame) { return channel_.send(std::move(frame)); }
    void finish() { end(nullptr); }
    void fail(std::exception_ptr error) { end(std::move(error)); }
    // Called once, when the stream ends for any reason (finished, failed or dropped by its consumer).
    void setOnTermination(std::function<void()> handler) {
        std::lock_guard lock(mutex_);
        onTermination_ = std::move(handler);
    }
    // The next frame, or none at the end; throws the stream's error after the last frame.
    // A stop of the consumer's token ends the stream and throws platform::Cancelled.
    std::optional<AudioFrame> next(std::stop_token stop = {}) {
        std::optional<AudioFrame> frame;
        if (stop.stop_requested()) {
            terminate();
            throw platform::Cancelled();
        }
        try {
            frame = channel_.receive(stop);
        } catch (const platform::Cancelled&) {
            terminate();
            throw;
        }
        if (frame) return frame;
        std::lock_guard lock(mutex_);
        if (error_) std::rethrow_exception(error_);
        return std::nullopt;
    }
    // The consumer's end: nothing more is accepted, and frames nobody will read are dropped.
    void terminate() {
        end(nullptr);
        while (channel_.tryReceive()) {
        }
    }

private:
    void end(std::exception_ptr error) {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            error_ = std::move(error);
            handler = std::move(onTermination_);
        }
        channel_.close();
        if (handler) handler();
    }

    platform::Channel<AudioFrame> channel_;
    std::mutex mutex_;
    std::exception_ptr error_;
    std::function<void()> onTermination_;
    bool ended_ = false;
};

// The consumer's handle of a frame stream. Dropping it ends the stream, which stops the
// generation behind it; a generation thread it owns is joined.
class FrameStream {
public:
    FrameStream() : channel_(std::make_shared<FrameChannel>()) {}
    explicit FrameStream(std::shared_ptr<FrameChannel> channel, std::jthread worker = {},
                         std::shared_ptr<void> keepAlive = {})
        : channel_(std::move(channel)), worker_(std::move(worker)), keepAlive_(std::move(keepAlive)) {}
    FrameStream(FrameStream&&) noexcept = default;
    FrameStream& operator=(FrameStream&& other) noexcept {
        close();
        channel_ = std::move(other.channel_);
        worker_ = std::move(other.worker_);
        keepAlive_ = std::move(other.keepAlive_);
        return *this;
    }
    ~FrameStream() {
        close();
        keepAlive_.reset();
    }

    std::optional<AudioFrame> next(std::stop_token stop = {}) { return channel_->next(stop); }
    // Every remaining frame; throws the stream's error.
    std::vector<AudioFrame> collect() {
        std::vector<AudioFrame> out;
        while (auto f = next()) out.push_back(std::move(*f));
        return out;
    }
    const std::shared_ptr<FrameChannel>& channel() const noexcept { return channel_; }
    // Ends the stream from the consumer's side and waits for the generation to stop.
    void close() {
        if (channel_) channel_->terminate();
        if (worker_.joinable()) {
            worker_.request_stop();
            if (worker_.get_id() != std::this_thread::get_id()) worker_.join();
            else worker_.detach();
        }
    }

private:
    std::shared_ptr<FrameChannel> channel_;
    std::jthread worker_;
    std::shared_ptr<void> keepAlive_;  // what produces the frames, when the stream must keep it alive
};

}  // namespace ostrel::PocketTtsSynthesizer
