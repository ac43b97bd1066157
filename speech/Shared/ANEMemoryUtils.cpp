#include "speech/Shared/ANEMemoryUtils.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/ml/Float16.hpp"

namespace ostrel {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {
std::string caseName(ANEMemoryErrorCase c) {
    switch (c) {
    case ANEMemoryErrorCase::allocationFailed: return "allocationFailed";
    case ANEMemoryErrorCase::invalidShape: return "invalidShape";
    case ANEMemoryErrorCase::unsupportedDataType: return "unsupportedDataType";
    }
    return "";
}

std::int64_t checkedMul(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_mul_overflow(a, b, &out)) throw ANEMemoryError(ANEMemoryErrorCase::invalidShape);
    return out;
}

// Elements from the data pointer to the furthest reachable one, or nullopt when a stride is negative.
std::optional<std::int64_t> forwardExtent(const MultiArray& a) {
    std::int64_t last = 0;
    for (std::size_t k = 0; k < a.shape().size(); ++k) {
        if (a.shape()[k] == 0) return 0;
        if (a.strides()[k] < 0) return std::nullopt;
        last += (a.shape()[k] - 1) * a.strides()[k];
    }
    return last + 1;
}

std::int64_t outerExtent(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides) {
    return shape.empty() ? 0 : checkedMul(strides[0], shape[0]);
}
}  // namespace

ANEMemoryError::ANEMemoryError(ANEMemoryErrorCase c) : CaseError(c, caseName(c)) {}

namespace ANEMemoryUtils {

std::vector<std::int64_t> calculateOptimalStrides(std::span<const std::int64_t> shape) {
    const std::size_t n = shape.size();
    std::vector<std::int64_t> strides(n, 1);
    if (n < 2) return strides;
    const std::int64_t last = shape[n - 1];
    std::int64_t padded = last % aneTileSize == 0 ? last : (last / aneTileSize + 1) * aneTileSize;
    strides[n - 2] = padded;
    for (std::size_t k = n - 2; k-- > 0;) strides[k] = checkedMul(strides[k + 1], shape[k + 1]);
    return strides;
}

std::size_t getElementSize(MultiArrayDataType dataType) {
    switch (dataType) {
    case MultiArrayDataType::float16: return 2;
    case MultiArrayDataType::float64: return 8;
    default: return 4;
    }
}

std::int64_t layoutReach(std::span<const std::int64_t> shape, std::span<const std::int64_t> strides) {
    std::int64_t last = 0;
    for (std::size_t k = 0; k < shape.size(); ++k) {
        if (shape[k] == 0) return 0;
        last += (shape[k] - 1) * std::max<std::int64_t>(strides[k], 0);
    }
    return last + 1;
}

std::int64_t storageElementCount(const MultiArray& array) {
    const auto own = static_cast<std::int64_t>(array.allocatedBytes() / getElementSize(array.dataType()));
    if (own > 0) return own;
    for (auto s : array.strides()) {
        if (s < 0) return 1;  // only the element at the data pointer is known to be there
    }
    return layoutReach(array.shape(), array.strides());
}

std::shared_ptr<MultiArray> createAlignedArray(const std::vector<std::int64_t>& shape, MultiArrayDataType dataType,
                                               bool zeroClear) {
    for (auto d : shape) {
        if (d < 0) throw ANEMemoryError(ANEMemoryErrorCase::invalidShape);
    }
    auto strides = calculateOptimalStrides(shape);
    // storage: strides[0] * shape[0] elements, rounded up to whole 64-byte units (at least one)
    checkedMul(outerExtent(shape, strides), static_cast<std::int64_t>(getElementSize(dataType)));
    try {
        return MultiArray::makeAligned(shape, dataType, std::move(strides), zeroClear, aneAlignment);
    } catch (const std::bad_alloc&) {
        throw ANEMemoryError(ANEMemoryErrorCase::allocationFailed);
    }
}

std::shared_ptr<MultiArray> createZeroCopyView(const std::shared_ptr<MultiArray>& source, std::int64_t offset,
                                               const std::vector<std::int64_t>& shape,
                                               const std::optional<std::vector<std::int64_t>>& strides) {
    std::vector<std::int64_t> viewStrides = strides ? *strides : calculateOptimalStrides(shape);
    if (viewStrides.size() != shape.size() || offset < 0) throw ANEMemoryError(ANEMemoryErrorCase::invalidShape);
    for (auto s : viewStrides) {
        if (s < 0) throw ANEMemoryError(ANEMemoryErrorCase::invalidShape);
    }
    const std::int64_t viewExtent = outerExtent(shape, viewStrides);
    const std::int64_t sourceExtent = outerExtent(source->shape(), source->strides());
    if (sourceExtent < offset + viewExtent) throw ANEMemoryError(ANEMemoryErrorCase::invalidShape);
    // and never past the memory the source really has
    if (offset + layoutReach(shape, viewStrides) > storageElementCount(*source)) throw ANEMemoryError(ANEMemoryErrorCase::invalidShape);
    auto* base = static_cast<std::byte*>(source->data()) + offset * static_cast<std::int64_t>(getElementSize(source->dataType()));
    // The view owns nothing; holding the source keeps its memory valid for as long as the view lives.
    return std::make_shared<MultiArray>(base, shape, source->dataType(), std::move(viewStrides), [keep = source](void*) {});
}

void strideAwareCopy(const MultiArray& from, MultiArray& to) {
    if (from.shape() != to.shape()) throw ANEMemoryError(ANEMemoryErrorCase::invalidShape);
    if (from.dataType() != to.dataType()) throw ANEMemoryError(ANEMemoryErrorCase::unsupportedDataType);
    const auto& shape = from.shape();
    if (shape.empty()) return;
    if (from.strides().back() != 1 || to.strides().back() != 1) throw ANEMemoryError(ANEMemoryErrorCase::invalidShape);
    for (auto d : shape) {
        if (d == 0) return;
    }
    const auto esize = static_cast<std::int64_t>(getElementSize(from.dataType()));
    const auto* src = static_cast<const std::byte*>(from.data());
    auto* dst = static_cast<std::byte*>(to.data());
    if (from.strides() == to.strides()) {
        // One block, padding included, where both arrays own that much storage; else up to the last element.
        const std::int64_t block = outerExtent(shape, from.strides()) * esize;
        if (from.allocatedBytes() >= static_cast<std::size_t>(block) && to.allocatedBytes() >= static_cast<std::size_t>(block)) {
            std::memcpy(dst, src, static_cast<std::size_t>(block));
            return;
        }
        if (auto extent = forwardExtent(from)) {
            std::memcpy(dst, src, static_cast<std::size_t>(*extent * esize));
            return;
        }
    }
    const std::size_t rank = shape.size();
    const auto rowBytes = static_cast<std::size_t>(shape[rank - 1] * esize);
    if (rank == 1) {
        std::memcpy(dst, src, rowBytes);
        return;
    }
    std::vector<std::int64_t> index(rank - 1, 0);
    while (true) {
        std::int64_t so = 0, d = 0;
        for (std::size_t k = 0; k + 1 < rank; ++k) {
            so += index[k] * from.strides()[k];
            d += index[k] * to.strides()[k];
        }
        std::memcpy(dst + d * esize, src + so * esize, rowBytes);
        std::size_t k = rank - 1;
        while (true) {
            --k;
            if (++index[k] < shape[k]) break;
            index[k] = 0;
            if (k == 0) return;
        }
    }
}

std::shared_ptr<MultiArray> convertToFloat16(const MultiArray& source) {
    if (source.dataType() != MultiArrayDataType::float32) throw ANEMemoryError(ANEMemoryErrorCase::unsupportedDataType);
    auto out = createAlignedArray(source.shape(), MultiArrayDataType::float16, false);
    const auto extent = forwardExtent(source);
    if (extent && *extent >= source.count() && forwardExtent(*out).value_or(0) >= source.count()) {
        // storage order, as one run
        const float* in = source.dataAs<float>();
        auto* half = out->dataAs<std::uint16_t>();
        for (std::int64_t i = 0; i < source.count(); ++i) half[i] = platform::ml::floatToHalf(in[i]);
    } else {
        // a layout whose storage is shorter than its element count: convert element by element
        source.copyTo(*out);
    }
    return out;
}

}  // namespace ANEMemoryUtils

void prefetchToNeuralEngine(const MultiArray& array) {
    if (array.count() == 0) return;
    volatile double sink = array[0];
    sink = array[array.count() - 1];
    (void)sink;
}

}  // namespace ostrel
