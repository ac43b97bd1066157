#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::ml {

enum class MultiArrayDataType { float16, float32, float64, int32 };

std::size_t elementSize(MultiArrayDataType type);
std::string toString(MultiArrayDataType type);
std::optional<MultiArrayDataType> dataTypeFromString(const std::string& text);

// "[1, 3, 4]"
std::string shapeString(std::span<const std::int64_t> shape);

// Row-major strides (in elements) of a dense array of this shape.
std::vector<std::int64_t> contiguousStrides(std::span<const std::int64_t> shape);

// A multi-dimensional array of numbers. Strides are in elements and may be padded or negative;
// data() points at the element with all indices 0. Storage is owned (dense, zero-filled),
// 64-byte aligned (owned, any non-negative strides) or borrowed from the caller, who may hand
// a deallocator that runs when the array goes away. Held by std::shared_ptr where shared.
class MultiArray {
public:
    using Deallocator = std::function<void(void*)>;
    static constexpr std::size_t defaultAlignment = 64;

    // Owned, dense, zero-filled.
    MultiArray(std::vector<std::int64_t> shape, MultiArrayDataType type);
    // Borrowed: the caller's memory, described by shape and strides. The deallocator (if any)
    // receives `data` when the array is destroyed.
    MultiArray(void* data, std::vector<std::int64_t> shape, MultiArrayDataType type,
               std::vector<std::int64_t> strides, Deallocator deallocator = {});
    ~MultiArray();

    MultiArray(const MultiArray&) = delete;
    MultiArray& operator=(const MultiArray&) = delete;

    static std::shared_ptr<MultiArray> make(std::vector<std::int64_t> shape, MultiArrayDataType type);
    // Owned storage on `alignment`-byte boundaries, sized for the strides (empty = dense) and
    // rounded up to a whole number of alignment units. Throws std::bad_alloc when it cannot.
    static std::shared_ptr<MultiArray> makeAligned(std::vector<std::int64_t> shape, MultiArrayDataType type,
                                                   std::vector<std::int64_t> strides = {}, bool zeroFill = true,
                                                   std::size_t alignment = defaultAlignment);
    // A dense array holding these values (converted to `type`).
    static std::shared_ptr<MultiArray> fromValues(std::vector<std::int64_t> shape, MultiArrayDataType type,
                                                  std::span<const double> values);
    static std::shared_ptr<MultiArray> fromFloats(std::vector<std::int64_t> shape, std::span<const float> values);

    const std::vector<std::int64_t>& shape() const noexcept { return shape_; }
    const std::vector<std::int64_t>& strides() const noexcept { return strides_; }
    MultiArrayDataType dataType() const noexcept { return type_; }
    std::int64_t count() const noexcept { return count_; }
    void* data() noexcept { return data_; }
    const void* data() const noexcept { return data_; }
    template <class T>
    T* dataAs() noexcept { return static_cast<T*>(data_); }
    template <class T>
    const T* dataAs() const noexcept { return static_cast<const T*>(data_); }
    // Bytes allocated by this array itself (0 when borrowed).
    std::size_t allocatedBytes() const noexcept { return allocatedBytes_; }

    // Dense row-major with no padding.
    bool isContiguous() const noexcept;
    // Element offset (may be negative) of a full index.
    std::int64_t offsetOf(std::span<const std::int64_t> index) const;

    // Element access by full index, or by linear index in row-major order of the shape
    // (strides respected). Values are read and written as double.
    double value(std::initializer_list<std::int64_t> index) const;
    void setValue(std::initializer_list<std::int64_t> index, double v);
    double operator[](std::int64_t linear) const;
    void setValue(std::int64_t linear, double v);

    void fill(double v);
    // Copies every element into `destination` (same shape; any strides; converts the type).
    void copyTo(MultiArray& destination) const;
    std::vector<float> toFloats() const;

private:
    std::int64_t linearOffset(std::int64_t linear) const;
    void check() const;

    void* data_ = nullptr;
    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> strides_;
    MultiArrayDataType type_;
    std::int64_t count_ = 0;
    std::size_t allocatedBytes_ = 0;
    Deallocator deallocator_;
};

using MultiArrayPtr = std::shared_ptr<MultiArray>;

}  // namespace platform::ml
