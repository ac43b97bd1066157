#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ml/MultiArray.hpp"

namespace ostrel {

// Spare zero-filled aligned model arrays, kept by shape and element type and handed out again
// (last returned, first out). At most maxCacheSize arrays are kept, spread evenly over the keys.
// Every operation is safe from several threads.
class MLArrayCache {
public:
    struct CacheKey {
        std::vector<std::int64_t> shape;
        platform::ml::MultiArrayDataType dataType;
        bool operator==(const CacheKey&) const = default;
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& key) const noexcept;
    };
    using ShapeAndType = std::pair<std::vector<std::int64_t>, platform::ml::MultiArrayDataType>;

    explicit MLArrayCache(int maxCacheSize);

    // A zero-filled array of this shape and type: a spare one, else a new aligned one.
    // Throws ANEMemoryError when a new one cannot be allocated.
    std::shared_ptr<platform::ml::MultiArray> getArray(const std::vector<std::int64_t>& shape,
                                                       platform::ml::MultiArrayDataType dataType);
    // Keeps the array (cleared) while its key is under the per-key limit; the caller must not use it afterwards.
    void returnArray(std::shared_ptr<platform::ml::MultiArray> array);
    // Replaces the spares of each listed key with min(maxCacheSize / n, 5) new arrays.
    void prewarm(const std::vector<ShapeAndType>& shapes);
    void clear();

    int maxCacheSize() const noexcept { return maxCacheSize_; }
    std::size_t spareCount(const CacheKey& key) const;
    std::size_t keyCount() const;

private:
    const int maxCacheSize_;
    std::unordered_map<CacheKey, std::vector<std::shared_ptr<platform::ml::MultiArray>>, CacheKeyHash> cache_;
    mutable std::mutex mutex_;
};

// The process-wide cache (size 100).
MLArrayCache& sharedMLArrayCache();

}  // namespace ostrel
