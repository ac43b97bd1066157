#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/Channel.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerTypes.hpp"

namespace ostrel {

// The unbounded hand-over of segmentation chunks from the segmentation worker to the
// embedding worker. It ends once, normally or with an error that the reader rethrows
// after the chunks queued before it.
class SegmentationChunkStream {
public:
    enum class Offer { enqueued, terminated };

    Offer yield(SegmentationChunk chunk) { return channel_.send(std::move(chunk)) ? Offer::enqueued : Offer::terminated; }

    // Ends the stream; the first ending wins.
    void finish(std::exception_ptr error = nullptr) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            finished_ = true;
            error_ = error;
        }
        channel_.close();
    }

    // The next chunk; nullopt at the normal end. Rethrows the stream's error at its end,
    // throws platform::Cancelled when `stop` is triggered while waiting.
    std::optional<SegmentationChunk> next(std::stop_token stop = {}) {
        auto chunk = channel_.receive(stop);
        if (chunk) return chunk;
        std::lock_guard lock(mutex_);
        if (error_) std::rethrow_exception(error_);
        return std::nullopt;
    }

private:
    platform::Channel<SegmentationChunk> channel_;
    std::mutex mutex_;
    bool finished_ = false;
    std::exception_ptr error_;
};

}  // namespace ostrel
