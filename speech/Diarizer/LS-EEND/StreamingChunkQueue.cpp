#include "speech/Diarizer/LS-EEND/StreamingChunkQueue.hpp"

#include <algorithm>

namespace ostrel {

StreamingChunkQueue::StreamingChunkQueue(std::int64_t chunkLength, std::int64_t left, std::int64_t right,
                                         std::int64_t stride)
    : stride_(stride),
      contextFloats_(stride * (left + right)),
      chunkFloats_(stride * chunkLength),
      paddedChunkFloats_(stride * chunkLength + stride * (left + right)),
      leftContextFloats_(stride * left) {
    buffer_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(2 * paddedChunkFloats_, leftContextFloats_)));
    buffer_.assign(static_cast<std::size_t>(leftContextFloats_), 0.0f);
}

std::int64_t StreamingChunkQueue::readyChunks() const {
    if (chunkFloats_ <= 0) return 0;
    return std::max<std::int64_t>(0, (unreadFloats() - contextFloats_) / chunkFloats_);
}

void StreamingChunkQueue::append(std::span<const float> floats) {
    if (buffer_.size() + floats.size() > buffer_.capacity() && head_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + head_);
        head_ = 0;
    }
    buffer_.insert(buffer_.end(), floats.begin(), floats.end());
}

std::optional<std::vector<float>> StreamingChunkQueue::popNextChunk() {
    if (chunkFloats_ <= 0 || unreadFloats() < paddedChunkFloats_) return std::nullopt;
    std::vector<float> out(buffer_.begin() + head_, buffer_.begin() + head_ + paddedChunkFloats_);
    head_ += chunkFloats_;
    return out;
}

std::optional<std::vector<float>> StreamingChunkQueue::popAllChunks() {
    if (chunkFloats_ <= 0 || unreadFloats() < paddedChunkFloats_) return std::nullopt;
    const std::int64_t n = (unreadFloats() - contextFloats_) / chunkFloats_;
    std::vector<float> out(buffer_.begin() + head_, buffer_.begin() + head_ + n * chunkFloats_ + contextFloats_);
    head_ += n * chunkFloats_;
    return out;
}

void StreamingChunkQueue::reset() {
    head_ = 0;
    buffer_.clear();
    buffer_.insert(buffer_.end(), static_cast<std::size_t>(leftContextFloats_), 0.0f);
}

}  // namespace ostrel
