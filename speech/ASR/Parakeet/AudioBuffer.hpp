#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Error.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

// Thrown when appended audio does not fit the free space of an AudioBuffer.
class AudioBufferOverflow : public platform::Error {
public:
    AudioBufferOverflow(std::size_t requested, std::size_t available);
};

// A fixed-capacity circular store of samples: audio goes in piece by piece and comes out in
// chunks of a requested size, oldest first. Safe from several threads.
class AudioBuffer {
public:
    explicit AudioBuffer(int capacity);

    // Adds the samples; throws AudioBufferOverflow (and keeps nothing) when they do not fit.
    void append(const std::vector<float>& samples);
    // Takes `size` samples out when that many are stored; none otherwise.
    std::optional<std::vector<float>> getChunk(int size);
    // As getChunk; with allowPartial, takes whatever is stored (none when empty).
    std::optional<std::vector<float>> getChunkWithPartial(int requestedSize, bool allowPartial);
    // The stored samples, oldest first, without taking them out.
    std::vector<float> peekAvailable() const;
    int availableSamples() const;
    void clear();
    // Stored samples over capacity, 0 to 1.
    float utilization() const;
    // Chunks handed out so far.
    std::size_t processedChunkCount() const;

private:
    struct ChunkInfo {
        long long startSample;
        long long endSample;
        std::chrono::system_clock::time_point timestamp;
    };
    std::vector<float> takeLocked(int n);

    AppLogger logger_{"AudioBuffer"};
    std::vector<float> buffer_;
    int capacity_;
    int writePosition_ = 0;
    int readPosition_ = 0;
    int count_ = 0;
    long long samplesTaken_ = 0;
    std::vector<ChunkInfo> processedChunks_;
    mutable std::mutex mutex_;
};

}  // namespace ostrel
