#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/Audio/AudioBuffer.hpp"
#include "platform/Error.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

namespace platform {
class TaskPool;
}

namespace ostrel {

enum class AudioStreamChunkingStrategy { useFixedSkip, useMostRecent };
enum class AudioStreamStartupStrategy { startSilent, rampUpChunkSize, waitForFullChunk };

enum class AudioStreamErrorCase { bufferTooSmall, invalidChunkSkip, invalidChunkDuration };

class AudioStreamError : public platform::CaseError<AudioStreamErrorCase> {
public:
    explicit AudioStreamError(AudioStreamErrorCase c)
        : CaseError(c, "The operation couldn’t be completed. (Ostrel.AudioStreamError error " +
                           std::to_string(static_cast<int>(c)) + ".)") {}
};

// Cuts audio arriving in pieces of any size into fixed-length, possibly overlapping chunks
// with their start times, handed to a bound callback or taken by polling. A stream serves
// one consumer at a time; writers and readers may be on different threads.
class AudioStream {
public:
    using Chunk = std::pair<std::vector<float>, double>;  // samples, start time in seconds
    using Callback = std::function<void(const std::vector<float>& chunk, double chunkStartTime)>;
    // Priority of the tasks that deliver chunks to an asynchronous callback.
    enum class TaskPriority { background, utility, low, medium, high, userInitiated };

    AudioStream(double chunkDuration, std::optional<double> chunkSkip = std::nullopt, double streamStartTime = 0,
                AudioStreamChunkingStrategy chunkingStrategy = AudioStreamChunkingStrategy::useFixedSkip,
                AudioStreamStartupStrategy startupStrategy = AudioStreamStartupStrategy::startSilent,
                double sampleRate = 16000, std::optional<double> bufferCapacitySeconds = std::nullopt);
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    double sampleRate() const { return sampleRate_; }
    double chunkDuration() const { return chunkDuration_; }
    double chunkSkip() const { return chunkSkip_; }
    long chunkSize() const { return chunkSize_; }
    long skipSize() const { return skipSize_; }
    AudioStreamChunkingStrategy chunkingStrategy() const { return chunkingStrategy_; }
    double chunkOverlap() const { return chunkDuration_ - chunkSkip_; }
    long overlapSize() const { return chunkSize_ - skipSize_; }
    long bufferCapacity() const { return static_cast<long>(buffer_.size()); }
    bool hasNewChunk() const;
    // Stream time of the buffer's first sample, and the count of valid samples in it.
    double bufferStartTime() const;
    long writeIndex() const;

    // `time`, when given, is the stream time at which the block ends. Errors of the
    // callback or of the conversion propagate; a conversion error changes nothing.
    void write(std::span<const float> samples, std::optional<double> time = std::nullopt);
    void write(const platform::AudioPCMBuffer& buffer, std::optional<double> time = std::nullopt);
    void write(const platform::AudioSampleBuffer& sampleBuffer, std::optional<double> time = std::nullopt);

    // Chunks are delivered on the writing thread, outside the stream's lock.
    void bind(Callback callback);
    template <class Collection>
    void bind(std::function<void(Collection, double)> callback) {
        bind(Callback([callback = std::move(callback)](const std::vector<float>& chunk, double start) {
            callback(Collection(chunk.begin(), chunk.end()), start);
        }));
    }
    // Each chunk starts its own task on `pool` (the shared pool when null); the write does
    // not wait for it, so chunks may be handled concurrently and out of order.
    void bind(TaskPriority priority, Callback callback, platform::TaskPool* pool = nullptr);
    template <class Collection>
    void bind(TaskPriority priority, std::function<void(Collection, double)> callback, platform::TaskPool* pool = nullptr) {
        bind(priority,
             Callback([callback = std::move(callback)](const std::vector<float>& chunk, double start) {
                 callback(Collection(chunk.begin(), chunk.end()), start);
             }),
             pool);
    }
    void unbind();

    std::optional<Chunk> readChunkIfAvailable();
    template <class Collection = std::vector<float>, class Body>
    auto withChunkIfAvailable(Body&& body) -> std::optional<decltype(body(std::declval<Collection>(), 0.0))> {
        auto chunk = readChunkIfAvailable();
        if (!chunk) return std::nullopt;
        return body(Collection(chunk->first.begin(), chunk->first.end()), chunk->second);
    }

private:
    void writeSamples(const float* samples, long count, std::optional<double> time);
    void place(double time, long count);
    void append(const float* values, long n, long blockAfter);
    void forget(long k);
    std::optional<Chunk> takeChunk();
    std::shared_ptr<const Callback> currentCallback() const;

    const double sampleRate_;
    const double chunkDuration_;
    const double chunkSkip_;
    const long chunkSize_;
    const long skipSize_;
    const AudioStreamChunkingStrategy chunkingStrategy_;

    mutable std::shared_mutex mutex_;  // guards everything below
    long writeIndex_ = 0;
    std::shared_ptr<const Callback> callback_;
    long temporaryChunkSize_ = 0;
    double bufferStartTime_ = 0;
    std::vector<float> buffer_;

    AudioConverter converter_;
};

}  // namespace ostrel
