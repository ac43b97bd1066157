#include "speech/Shared/MLArrayCache.hpp"

#include <algorithm>
#include <cstring>

#include "speech/Shared/ANEMemoryUtils.hpp"

namespace ostrel {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

std::size_t MLArrayCache::CacheKeyHash::operator()(const CacheKey& key) const noexcept {
    std::size_t h = std::hash<std::size_t>{}(key.shape.size());
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (auto d : key.shape) mix(std::hash<std::int64_t>{}(d));
    mix(static_cast<std::size_t>(key.dataType));
    return h;
}

MLArrayCache::MLArrayCache(int maxCacheSize) : maxCacheSize_(std::max(maxCacheSize, 0)) {}

std::shared_ptr<MultiArray> MLArrayCache::getArray(const std::vector<std::int64_t>& shape, MultiArrayDataType dataType) {
    {
        std::lock_guard lock(mutex_);
        auto it = cache_.find(CacheKey{shape, dataType});
        if (it != cache_.end() && !it->second.empty()) {
            auto array = std::move(it->second.back());
            it->second.pop_back();
            return array;  // cleared when it was returned
        }
    }
    return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
}

namespace {
void zeroFill(MultiArray& array) {
    if (array.allocatedBytes() > 0) {
        std::memset(array.data(), 0, array.allocatedBytes());
    } else {
        array.fill(0);
    }
}
}  // namespace

void MLArrayCache::returnArray(std::shared_ptr<MultiArray> array) {
    if (!array) return;
    CacheKey key{array->shape(), array->dataType()};
    std::lock_guard lock(mutex_);
    const std::size_t keys = cache_.size();
    const std::size_t limit = static_cast<std::size_t>(maxCacheSize_) / (keys == 0 ? 1 : keys);
    auto it = cache_.find(key);
    const std::size_t held = it == cache_.end() ? 0 : it->second.size();
    if (held >= limit) return;  // surplus: released with the last reference
    if (it != cache_.end() && std::find(it->second.begin(), it->second.end(), array) != it->second.end()) {
        return;  // already spare: keeping it twice would hand one array to two callers
    }
    zeroFill(*array);
    cache_[key].push_back(std::move(array));
}

void MLArrayCache::prewarm(const std::vector<ShapeAndType>& shapes) {
    if (shapes.empty()) return;
    const std::size_t each = std::min<std::size_t>(static_cast<std::size_t>(maxCacheSize_) / shapes.size(), 5);
    for (const auto& [shape, dataType] : shapes) {
        std::vector<std::shared_ptr<MultiArray>> fresh;
        try {
            for (std::size_t i = 0; i < each; ++i) fresh.push_back(ANEMemoryUtils::createAlignedArray(shape, dataType, true));
        } catch (const std::exception&) {
            continue;  // this pair keeps what it held
        }
        std::lock_guard lock(mutex_);
        cache_[CacheKey{shape, dataType}] = std::move(fresh);
    }
}

void MLArrayCache::clear() {
    std::unordered_map<CacheKey, std::vector<std::shared_ptr<MultiArray>>, CacheKeyHash> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(cache_);
    }
}

std::size_t MLArrayCache::spareCount(const CacheKey& key) const {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(key);
    return it == cache_.end() ? 0 : it->second.size();
}

std::size_t MLArrayCache::keyCount() const {
    std::lock_guard lock(mutex_);
    return cache_.size();
}

MLArrayCache& sharedMLArrayCache() {
    static MLArrayCache cache(100);
    return cache;
}

}  // namespace ostrel
