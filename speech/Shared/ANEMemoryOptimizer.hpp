#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/ml/MultiArray.hpp"

namespace ostrel {

// A pool of aligned model arrays, one per name, handed out again while the requested shape
// and element type stay the same. Pool operations are safe from several threads; the arrays
// themselves are not guarded: two users of one key share one array.
class ANEMemoryOptimizer {
public:
    static constexpr int aneAlignment = 64;
    static constexpr int aneTileSize = 16;

    ANEMemoryOptimizer() = default;
    virtual ~ANEMemoryOptimizer() = default;
    ANEMemoryOptimizer(const ANEMemoryOptimizer&) = delete;
    ANEMemoryOptimizer& operator=(const ANEMemoryOptimizer&) = delete;

    // The pooled array for the key; a new zero-filled one when the key holds none of this
    // shape and type (the old one leaves the pool). Throws DiarizerError(memoryAllocationFailed).
    std::shared_ptr<platform::ml::MultiArray> getPooledBuffer(const std::string& key, const std::vector<std::int64_t>& shape,
                                                              platform::ml::MultiArrayDataType dataType);
    // Replaces the key's array with a new zero-filled one.
    void initializePooledBuffer(const std::string& key, const std::vector<std::int64_t>& shape,
                                platform::ml::MultiArrayDataType dataType);
    void clearBufferPool();

    // A new zero-filled aligned array, not pooled. Throws DiarizerError(memoryAllocationFailed).
    std::shared_ptr<platform::ml::MultiArray> createAlignedArray(const std::vector<std::int64_t>& shape,
                                                                 platform::ml::MultiArrayDataType dataType);

    // Copies floats into a float32 array's storage from `offset` on; with `pad`, zeroes the rest.
    // Other element types, and offsets past the end, copy nothing.
    void optimizedCopy(std::span<const float> from, platform::ml::MultiArray& to, std::int64_t offset, bool pad);

    // A view of `shape` (padded strides) at an element offset into the source, keeping the
    // source alive. Throws DiarizerError(invalidArrayBounds) when it would reach outside it.
    std::shared_ptr<platform::ml::MultiArray> createZeroCopyView(const std::shared_ptr<platform::ml::MultiArray>& source,
                                                                 const std::vector<std::int64_t>& shape, std::int64_t offset);

    std::size_t pooledCount() const;

private:
    std::shared_ptr<platform::ml::MultiArray> makeLocked(const std::vector<std::int64_t>& shape,
                                                         platform::ml::MultiArrayDataType dataType);

    std::map<std::string, std::shared_ptr<platform::ml::MultiArray>> bufferPool_;
    mutable std::mutex bufferLock_;
};

}  // namespace ostrel
