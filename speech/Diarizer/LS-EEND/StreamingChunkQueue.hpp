#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrel {

// A flat float buffer read through a head, cut into overlapping padded chunks: each chunk is
// chunkLength units plus the left and right contexts, and successive chunks overlap by the
// contexts. A unit is `stride` floats (a sample, or a frame of mel bands).
class StreamingChunkQueue {
public:
    StreamingChunkQueue() = default;
    StreamingChunkQueue(std::int64_t chunkLength, std::int64_t leftContextLength, std::int64_t rightContextLength,
                        std::int64_t stride);

    std::int64_t stride() const { return stride_; }
    std::int64_t contextFloats() const { return contextFloats_; }
    std::int64_t chunkFloats() const { return chunkFloats_; }
    std::int64_t paddedChunkFloats() const { return paddedChunkFloats_; }
    std::int64_t head() const { return head_; }
    std::size_t capacity() const { return buffer_.capacity(); }

    std::int64_t unreadFloats() const { return static_cast<std::int64_t>(buffer_.size()) - head_; }
    bool isEmpty() const { return buffer_.empty(); }
    bool hasChunk() const { return unreadFloats() >= paddedChunkFloats_; }
    std::int64_t readyChunks() const;

    void append(std::span<const float> floats);
    // The next padded chunk, or none; the head moves by one chunk.
    std::optional<std::vector<float>> popNextChunk();
    // Every whole chunk at once (with its contexts), or none.
    std::optional<std::vector<float>> popAllChunks();
    void reset();

    bool operator==(const StreamingChunkQueue&) const = default;

private:
    std::int64_t stride_ = 1, contextFloats_ = 0, chunkFloats_ = 0, paddedChunkFloats_ = 0, leftContextFloats_ = 0;
    std::int64_t head_ = 0;
    std::vector<float> buffer_;
};

}  // namespace ostrel
