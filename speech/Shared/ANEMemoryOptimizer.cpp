#include "speech/Shared/ANEMemoryOptimizer.hpp"

#include <algorithm>
#include <cstring>

#include "speech/Diarizer/DiarizerError.hpp"
#include "speech/Shared/ANEMemoryUtils.hpp"

namespace ostrel {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

std::shared_ptr<MultiArray> ANEMemoryOptimizer::createAlignedArray(const std::vector<std::int64_t>& shape,
                                                                   MultiArrayDataType dataType) {
    try {
        return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
    } catch (const std::exception&) {
        throw DiarizerError(DiarizerErrorCase::memoryAllocationFailed);
    }
}

std::shared_ptr<MultiArray> ANEMemoryOptimizer::makeLocked(const std::vector<std::int64_t>& shape, MultiArrayDataType dataType) {
    return createAlignedArray(shape, dataType);
}

std::shared_ptr<MultiArray> ANEMemoryOptimizer::getPooledBuffer(const std::string& key, const std::vector<std::int64_t>& shape,
                                                                MultiArrayDataType dataType) {
    std::lock_guard lock(bufferLock_);
    auto it = bufferPool_.find(key);
    if (it != bufferPool_.end() && it->second->shape() == shape && it->second->dataType() == dataType) return it->second;
    auto array = makeLocked(shape, dataType);
    bufferPool_[key] = array;
    return array;
}

void ANEMemoryOptimizer::initializePooledBuffer(const std::string& key, const std::vector<std::int64_t>& shape,
                                                MultiArrayDataType dataType) {
    std::lock_guard lock(bufferLock_);
    bufferPool_[key] = makeLocked(shape, dataType);
}

void ANEMemoryOptimizer::clearBufferPool() {
    std::lock_guard lock(bufferLock_);
    bufferPool_.clear();
}

std::size_t ANEMemoryOptimizer::pooledCount() const {
    std::lock_guard lock(bufferLock_);
    return bufferPool_.size();
}

void ANEMemoryOptimizer::optimizedCopy(std::span<const float> from, MultiArray& to, std::int64_t offset, bool pad) {
    if (to.dataType() != MultiArrayDataType::float32) return;
    const std::int64_t count = to.count();
    if (offset < 0 || offset > count) return;
    const std::int64_t n = std::min<std::int64_t>(count - offset, static_cast<std::int64_t>(from.size()));
    // The storage is written as one run only where it holds that many elements from the data pointer.
    bool run = true;
    std::int64_t last = 0;
    for (std::size_t k = 0; k < to.shape().size(); ++k) {
        if (to.strides()[k] < 0) run = false;
        last += (std::max<std::int64_t>(to.shape()[k], 1) - 1) * to.strides()[k];
    }
    run = run && last + 1 >= count;
    if (run) {
        float* dst = to.dataAs<float>();
        if (n > 0) std::memcpy(dst + offset, from.data(), static_cast<std::size_t>(n) * sizeof(float));
        if (pad && offset + n < count) std::fill(dst + offset + n, dst + count, 0.0f);
        return;
    }
    for (std::int64_t i = 0; i < n; ++i) to.setValue(offset + i, from[static_cast<std::size_t>(i)]);
    if (pad) {
        for (std::int64_t i = offset + n; i < count; ++i) to.setValue(i, 0.0);
    }
}

std::shared_ptr<MultiArray> ANEMemoryOptimizer::createZeroCopyView(const std::shared_ptr<MultiArray>& source,
                                                                   const std::vector<std::int64_t>& shape, std::int64_t offset) {
    std::int64_t viewCount = 1;
    for (auto d : shape) viewCount *= d;
    if (offset < 0 || offset + viewCount > source->count()) throw DiarizerError(DiarizerErrorCase::invalidArrayBounds);
    // The padded strides may reach further than the plain count; the view must stay inside the
    // source's storage too.
    auto strides = ANEMemoryUtils::calculateOptimalStrides(shape);
    if (viewCount > 0 && offset + ANEMemoryUtils::layoutReach(shape, strides) > ANEMemoryUtils::storageElementCount(*source)) {
        throw DiarizerError(DiarizerErrorCase::invalidArrayBounds);
    }
    auto* base = static_cast<std::byte*>(source->data()) +
                 offset * static_cast<std::int64_t>(ANEMemoryUtils::getElementSize(source->dataType()));
    return std::make_shared<MultiArray>(base, shape, source->dataType(), std::move(strides), [keep = source](void*) {});
}

}  // namespace ostrel
