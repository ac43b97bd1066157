#include "speech/ASR/Parakeet/AudioBuffer.hpp"

#include <algorithm>
#include <string>

namespace ostrel {

AudioBufferOverflow::AudioBufferOverflow(std::size_t requested, std::size_t available)
    : platform::Error("Audio buffer overflow: " + std::to_string(requested) + " samples do not fit in " +
                      std::to_string(available) + " free slots") {}

AudioBuffer::AudioBuffer(int capacity) : buffer_(static_cast<std::size_t>(std::max(capacity, 0)), 0.0f), capacity_(std::max(capacity, 0)) {}

void AudioBuffer::append(const std::vector<float>& samples) {
    std::lock_guard lock(mutex_);
    const auto free = static_cast<std::size_t>(capacity_ - count_);
    if (samples.size() > free) {
        logger_.warning("Audio buffer overflow: dropping an append of " + std::to_string(samples.size()) + " samples");
        throw AudioBufferOverflow(samples.size(), free);
    }
    for (float s : samples) {
        buffer_[static_cast<std::size_t>(writePosition_)] = s;
        writePosition_ = (writePosition_ + 1) % capacity_;
    }
    count_ += static_cast<int>(samples.size());
}

std::vector<float> AudioBuffer::takeLocked(int n) {
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        out.push_back(buffer_[static_cast<std::size_t>(readPosition_)]);
        readPosition_ = (readPosition_ + 1) % capacity_;
    }
    count_ -= n;
    processedChunks_.push_back({samplesTaken_, samplesTaken_ + n, std::chrono::system_clock::now()});
    samplesTaken_ += n;
    return out;
}

std::optional<std::vector<float>> AudioBuffer::getChunk(int size) { return getChunkWithPartial(size, false); }

std::optional<std::vector<float>> AudioBuffer::getChunkWithPartial(int requestedSize, bool allowPartial) {
    std::lock_guard lock(mutex_);
    if (requestedSize <= 0) return std::nullopt;
    if (count_ >= requestedSize) return takeLocked(requestedSize);
    if (allowPartial && count_ > 0) return takeLocked(count_);
    return std::nullopt;
}

std::vector<float> AudioBuffer::peekAvailable() const {
    std::lock_guard lock(mutex_);
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i) out.push_back(buffer_[static_cast<std::size_t>((readPosition_ + i) % capacity_)]);
    return out;
}

int AudioBuffer::availableSamples() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void AudioBuffer::clear() {
    std::lock_guard lock(mutex_);
    writePosition_ = readPosition_ = count_ = 0;
    samplesTaken_ = 0;
    processedChunks_.clear();
}

float AudioBuffer::utilization() const {
    std::lock_guard lock(mutex_);
    return capacity_ == 0 ? 0.0f : static_cast<float>(count_) / static_cast<float>(capacity_);
}

std::size_t AudioBuffer::processedChunkCount() const {
    std::lock_guard lock(mutex_);
    return processedChunks_.size();
}

}  // namespace ostrel
