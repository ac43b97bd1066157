#include "platform/ml/ElementCopy.hpp"

#include <cstring>
#include <vector>

#include "platform/ml/Float16.hpp"

namespace platform::ml::detail {

ElementKind kindOf(MultiArrayDataType type) {
    switch (type) {
    case MultiArrayDataType::float16: return ElementKind::float16;
    case MultiArrayDataType::float32: return ElementKind::float32;
    case MultiArrayDataType::float64: return ElementKind::float64;
    case MultiArrayDataType::int32: return ElementKind::int32;
    }
    return ElementKind::float32;
}

std::size_t kindSize(ElementKind kind) {
    switch (kind) {
    case ElementKind::float16: return 2;
    case ElementKind::float32: return 4;
    case ElementKind::float64: return 8;
    case ElementKind::int32: return 4;
    case ElementKind::int64: return 8;
    case ElementKind::int16: return 2;
    case ElementKind::int8: return 1;
    case ElementKind::uint8: return 1;
    case ElementKind::boolean: return 1;
    }
    return 4;
}

namespace {

bool isInteger(ElementKind k) {
    return k != ElementKind::float16 && k != ElementKind::float32 && k != ElementKind::float64;
}

template <class T>
T loadAs(const std::byte* p, ElementKind kind) {
    switch (kind) {
    case ElementKind::float16: {
        std::uint16_t h;
        std::memcpy(&h, p, 2);
        return static_cast<T>(halfToFloat(h));
    }
    case ElementKind::float32: { float v; std::memcpy(&v, p, 4); return static_cast<T>(v); }
    case ElementKind::float64: { double v; std::memcpy(&v, p, 8); return static_cast<T>(v); }
    case ElementKind::int32: { std::int32_t v; std::memcpy(&v, p, 4); return static_cast<T>(v); }
    case ElementKind::int64: { std::int64_t v; std::memcpy(&v, p, 8); return static_cast<T>(v); }
    case ElementKind::int16: { std::int16_t v; std::memcpy(&v, p, 2); return static_cast<T>(v); }
    case ElementKind::int8: { std::int8_t v; std::memcpy(&v, p, 1); return static_cast<T>(v); }
    case ElementKind::uint8: { std::uint8_t v; std::memcpy(&v, p, 1); return static_cast<T>(v); }
    case ElementKind::boolean: { std::uint8_t v; std::memcpy(&v, p, 1); return static_cast<T>(v != 0); }
    }
    return T{};
}

template <class T>
void storeFrom(std::byte* p, ElementKind kind, T value) {
    switch (kind) {
    case ElementKind::float16: {
        const std::uint16_t h = floatToHalf(static_cast<float>(value));
        std::memcpy(p, &h, 2);
        return;
    }
    case ElementKind::float32: { const float v = static_cast<float>(value); std::memcpy(p, &v, 4); return; }
    case ElementKind::float64: { const double v = static_cast<double>(value); std::memcpy(p, &v, 8); return; }
    case ElementKind::int32: { const auto v = static_cast<std::int32_t>(value); std::memcpy(p, &v, 4); return; }
    case ElementKind::int64: { const auto v = static_cast<std::int64_t>(value); std::memcpy(p, &v, 8); return; }
    case ElementKind::int16: { const auto v = static_cast<std::int16_t>(value); std::memcpy(p, &v, 2); return; }
    case ElementKind::int8: { const auto v = static_cast<std::int8_t>(value); std::memcpy(p, &v, 1); return; }
    case ElementKind::uint8: { const auto v = static_cast<std::uint8_t>(value); std::memcpy(p, &v, 1); return; }
    case ElementKind::boolean: { const std::uint8_t v = value != T{} ? 1 : 0; std::memcpy(p, &v, 1); return; }
    }
}

void copyRow(const std::byte* src, ElementKind sk, std::int64_t sstep, std::byte* dst, ElementKind dk,
             std::int64_t dstep, std::int64_t n) {
    const auto ss = static_cast<std::int64_t>(kindSize(sk));
    const auto ds = static_cast<std::int64_t>(kindSize(dk));
    if (sk == dk && sstep == 1 && dstep == 1) {
        std::memcpy(dst, src, static_cast<std::size_t>(n * ss));
        return;
    }
    if (sk == ElementKind::float32 && dk == ElementKind::float32) {
        for (std::int64_t i = 0; i < n; ++i) std::memcpy(dst + i * dstep * 4, src + i * sstep * 4, 4);
        return;
    }
    const bool integers = isInteger(sk) && isInteger(dk);
    for (std::int64_t i = 0; i < n; ++i) {
        const std::byte* s = src + i * sstep * ss;
        std::byte* d = dst + i * dstep * ds;
        if (sk == dk) {
            std::memcpy(d, s, static_cast<std::size_t>(ss));
        } else if (integers) {
            storeFrom<std::int64_t>(d, dk, loadAs<std::int64_t>(s, sk));
        } else {
            storeFrom<double>(d, dk, loadAs<double>(s, sk));
        }
    }
}

// The copy's axes with those of extent 1 dropped and neighbours that both sides step through
// as one run merged: an aligned [1, 1024, 1] step whose elements sit 16 apart becomes one
// strided row of 1,024 instead of 1,024 rows of one element.
struct CopyAxes {
    std::vector<std::int64_t> shape, source, destination;
};

CopyAxes simplified(std::span<const std::int64_t> shape, std::span<const std::int64_t> source,
                    std::span<const std::int64_t> destination) {
    CopyAxes axes;
    for (std::size_t k = 0; k < shape.size(); ++k) {
        if (shape[k] == 1) continue;
        if (!axes.shape.empty() && axes.source.back() == source[k] * shape[k] &&
            axes.destination.back() == destination[k] * shape[k]) {
            axes.shape.back() *= shape[k];
            axes.source.back() = source[k];
            axes.destination.back() = destination[k];
            continue;
        }
        axes.shape.push_back(shape[k]);
        axes.source.push_back(source[k]);
        axes.destination.push_back(destination[k]);
    }
    return axes;
}

}  // namespace

void copyElements(std::span<const std::int64_t> shape, const StridedView& source, const StridedView& destination) {
    for (auto d : shape) {
        if (d == 0) return;
    }
    const auto* src = static_cast<const std::byte*>(source.data);
    auto* dst = static_cast<std::byte*>(destination.data);
    const auto ss = static_cast<std::int64_t>(kindSize(source.kind));
    const auto ds = static_cast<std::int64_t>(kindSize(destination.kind));
    const CopyAxes axes = simplified(shape, source.strides, destination.strides);
    const std::size_t rank = axes.shape.size();
    if (rank == 0) {
        copyRow(src, source.kind, 1, dst, destination.kind, 1, 1);
        return;
    }
    const std::int64_t inner = axes.shape[rank - 1];
    const std::int64_t sInner = axes.source[rank - 1];
    const std::int64_t dInner = axes.destination[rank - 1];
    std::vector<std::int64_t> index(rank - 1, 0);
    while (true) {
        std::int64_t so = 0, dof = 0;
        for (std::size_t k = 0; k + 1 < rank; ++k) {
            so += index[k] * axes.source[k];
            dof += index[k] * axes.destination[k];
        }
        copyRow(src + so * ss, source.kind, sInner, dst + dof * ds, destination.kind, dInner, inner);
        // advance the outer index, last outer dimension fastest
        std::size_t k = rank - 1;
        while (k > 0) {
            --k;
            if (++index[k] < axes.shape[k]) break;
            index[k] = 0;
            if (k == 0) return;
        }
        if (rank == 1) return;
    }
}

}  // namespace platform::ml::detail
