#include "platform/ml/MultiArray.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/ml/ElementCopy.hpp"
#include "platform/ml/ModelError.hpp"

namespace platform::ml {

std::size_t elementSize(MultiArrayDataType type) {
    switch (type) {
    case MultiArrayDataType::float16: return 2;
    case MultiArrayDataType::float64: return 8;
    case MultiArrayDataType::float32:
    case MultiArrayDataType::int32: return 4;
    }
    return 4;
}

std::string toString(MultiArrayDataType type) {
    switch (type) {
    case MultiArrayDataType::float16: return "float16";
    case MultiArrayDataType::float32: return "float32";
    case MultiArrayDataType::float64: return "float64";
    case MultiArrayDataType::int32: return "int32";
    }
    return "float32";
}

std::optional<MultiArrayDataType> dataTypeFromString(const std::string& text) {
    if (text == "float16") return MultiArrayDataType::float16;
    if (text == "float32") return MultiArrayDataType::float32;
    if (text == "float64") return MultiArrayDataType::float64;
    if (text == "int32") return MultiArrayDataType::int32;
    return std::nullopt;
}

std::string shapeString(std::span<const std::int64_t> shape) {
    std::string out = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(shape[i]);
    }
    return out + "]";
}

std::vector<std::int64_t> contiguousStrides(std::span<const std::int64_t> shape) {
    std::vector<std::int64_t> strides(shape.size(), 1);
    for (std::size_t k = shape.size(); k-- > 1;) strides[k - 1] = strides[k] * std::max<std::int64_t>(shape[k], 1);
    return strides;
}

namespace {

std::int64_t checkedCount(const std::vector<std::int64_t>& shape) {
    std::int64_t n = 1;
    for (auto d : shape) {
        if (d < 0) {
            throw ModelError(ModelErrorCode::invalidArray, "Multi-array shape " + shapeString(shape) + " has a negative dimension");
        }
        if (d != 0 && n > std::numeric_limits<std::int64_t>::max() / d) {
            throw ModelError(ModelErrorCode::invalidArray, "Multi-array shape " + shapeString(shape) + " is too large");
        }
        n *= d;
    }
    return n;
}

// Elements spanned from index 0 to the furthest element reachable with non-negative strides.
std::int64_t extentOf(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides) {
    std::int64_t last = 0;
    for (std::size_t k = 0; k < shape.size(); ++k) {
        if (shape[k] == 0) return 0;
        if (strides[k] < 0) {
            throw ModelError(ModelErrorCode::invalidArray, "Aligned multi-arrays need non-negative strides");
        }
        last += (shape[k] - 1) * strides[k];
    }
    return last + 1;
}

}  // namespace

MultiArray::MultiArray(std::vector<std::int64_t> shape, MultiArrayDataType type)
    : shape_(std::move(shape)), type_(type) {
    count_ = checkedCount(shape_);
    strides_ = contiguousStrides(shape_);
    allocatedBytes_ = static_cast<std::size_t>(count_) * elementSize(type_);
    data_ = ::operator new(std::max<std::size_t>(allocatedBytes_, 1), std::align_val_t{defaultAlignment});
    std::memset(data_, 0, allocatedBytes_);
    deallocator_ = [](void* p) { ::operator delete(p, std::align_val_t{defaultAlignment}); };
}

MultiArray::MultiArray(void* data, std::vector<std::int64_t> shape, MultiArrayDataType type,
                       std::vector<std::int64_t> strides, Deallocator deallocator)
    : data_(data), shape_(std::move(shape)), strides_(std::move(strides)), type_(type),
      deallocator_(std::move(deallocator)) {
    check();
    count_ = checkedCount(shape_);
    if (data_ == nullptr && count_ > 0) {
        throw ModelError(ModelErrorCode::invalidArray, "Multi-array of shape " + shapeString(shape_) + " has no storage");
    }
}

MultiArray::~MultiArray() {
    if (deallocator_) deallocator_(data_);
}

void MultiArray::check() const {
    if (strides_.size() != shape_.size()) {
        throw ModelError(ModelErrorCode::invalidArray, "Multi-array shape " + shapeString(shape_) + " and strides " +
                                                           shapeString(strides_) + " differ in rank");
    }
}

std::shared_ptr<MultiArray> MultiArray::make(std::vector<std::int64_t> shape, MultiArrayDataType type) {
    return std::make_shared<MultiArray>(std::move(shape), type);
}

std::shared_ptr<MultiArray> MultiArray::makeAligned(std::vector<std::int64_t> shape, MultiArrayDataType type,
                                                    std::vector<std::int64_t> strides, bool zeroFill,
                                                    std::size_t alignment) {
    checkedCount(shape);
    if (strides.empty() && !shape.empty()) strides = contiguousStrides(shape);
    if (strides.size() != shape.size()) {
        throw ModelError(ModelErrorCode::invalidArray, "Multi-array shape " + shapeString(shape) + " and strides " +
                                                           shapeString(strides) + " differ in rank");
    }
    // Room for the furthest element, and at least the outermost stride times its dimension
    // (the extent padded layouts promise).
    const std::int64_t elements =
        shape.empty() ? 1 : std::max(extentOf(shape, strides), shape[0] == 0 ? 0 : shape[0] * strides[0]);
    const std::size_t esize = elementSize(type);
    if (static_cast<std::uint64_t>(elements) > std::numeric_limits<std::size_t>::max() / esize / 2) throw std::bad_alloc();
    std::size_t bytes = static_cast<std::size_t>(elements) * esize;
    bytes = std::max<std::size_t>(alignment, (bytes + alignment - 1) / alignment * alignment);
    void* p = std::aligned_alloc(alignment, bytes);
    if (p == nullptr) throw std::bad_alloc();
    if (zeroFill) std::memset(p, 0, bytes);
    try {
        auto array = std::make_shared<MultiArray>(p, std::move(shape), type, std::move(strides), [](void* q) { std::free(q); });
        array->allocatedBytes_ = bytes;
        return array;
    } catch (...) {
        std::free(p);
        throw;
    }
}

std::shared_ptr<MultiArray> MultiArray::fromValues(std::vector<std::int64_t> shape, MultiArrayDataType type,
                                                   std::span<const double> values) {
    auto array = make(std::move(shape), type);
    if (static_cast<std::int64_t>(values.size()) != array->count()) {
        throw ModelError(ModelErrorCode::invalidArray, "Multi-array of shape " + shapeString(array->shape()) + " needs " +
                                                           std::to_string(array->count()) + " values, got " +
                                                           std::to_string(values.size()));
    }
    const std::vector<std::int64_t> flat{array->count()};
    const std::vector<std::int64_t> one{1};
    detail::copyElements(flat, {const_cast<double*>(values.data()), detail::ElementKind::float64, one},
                         {array->data(), detail::kindOf(type), one});
    return array;
}

std::shared_ptr<MultiArray> MultiArray::fromFloats(std::vector<std::int64_t> shape, std::span<const float> values) {
    auto array = make(std::move(shape), MultiArrayDataType::float32);
    if (static_cast<std::int64_t>(values.size()) != array->count()) {
        throw ModelError(ModelErrorCode::invalidArray, "Multi-array of shape " + shapeString(array->shape()) + " needs " +
                                                           std::to_string(array->count()) + " values, got " +
                                                           std::to_string(values.size()));
    }
    if (!values.empty()) std::memcpy(array->data(), values.data(), values.size() * sizeof(float));
    return array;
}

bool MultiArray::isContiguous() const noexcept {
    std::int64_t expected = 1;
    for (std::size_t k = shape_.size(); k-- > 0;) {
        if (shape_[k] != 1 && strides_[k] != expected) return false;
        expected *= shape_[k];
    }
    return true;
}

std::int64_t MultiArray::offsetOf(std::span<const std::int64_t> index) const {
    if (index.size() != shape_.size()) {
        throw ModelError(ModelErrorCode::invalidArray, "Index of rank " + std::to_string(index.size()) +
                                                           " into a multi-array of shape " + shapeString(shape_));
    }
    std::int64_t off = 0;
    for (std::size_t k = 0; k < index.size(); ++k) {
        if (index[k] < 0 || index[k] >= shape_[k]) {
            throw ModelError(ModelErrorCode::invalidArray, "Index " + shapeString(index) + " is outside shape " + shapeString(shape_));
        }
        off += index[k] * strides_[k];
    }
    return off;
}

std::int64_t MultiArray::linearOffset(std::int64_t linear) const {
    if (linear < 0 || linear >= count_) {
        throw ModelError(ModelErrorCode::invalidArray, "Element " + std::to_string(linear) + " is outside a multi-array of " +
                                                           std::to_string(count_) + " elements");
    }
    std::int64_t off = 0;
    for (std::size_t k = shape_.size(); k-- > 0;) {
        off += (linear % shape_[k]) * strides_[k];
        linear /= shape_[k];
    }
    return off;
}

namespace {
double readAt(const void* base, MultiArrayDataType type, std::int64_t offset) {
    double out = 0;
    const std::vector<std::int64_t> one{1};
    const auto* p = static_cast<const std::byte*>(base) + offset * static_cast<std::int64_t>(elementSize(type));
    detail::copyElements(std::span<const std::int64_t>{}, {const_cast<std::byte*>(p), detail::kindOf(type), {}},
                         {&out, detail::ElementKind::float64, {}});
    return out;
}
void writeAt(void* base, MultiArrayDataType type, std::int64_t offset, double v) {
    auto* p = static_cast<std::byte*>(base) + offset * static_cast<std::int64_t>(elementSize(type));
    detail::copyElements(std::span<const std::int64_t>{}, {&v, detail::ElementKind::float64, {}},
                         {p, detail::kindOf(type), {}});
}
}  // namespace

double MultiArray::value(std::initializer_list<std::int64_t> index) const {
    return readAt(data_, type_, offsetOf(std::span<const std::int64_t>(index.begin(), index.size())));
}

void MultiArray::setValue(std::initializer_list<std::int64_t> index, double v) {
    writeAt(data_, type_, offsetOf(std::span<const std::int64_t>(index.begin(), index.size())), v);
}

double MultiArray::operator[](std::int64_t linear) const { return readAt(data_, type_, linearOffset(linear)); }

void MultiArray::setValue(std::int64_t linear, double v) { writeAt(data_, type_, linearOffset(linear), v); }

void MultiArray::fill(double v) {
    if (count_ == 0) return;
    auto one = MultiArray::fromValues({1}, type_, std::span<const double>(&v, 1));
    const std::vector<std::int64_t> zeros(shape_.size(), 0);
    detail::copyElements(shape_, {one->data(), detail::kindOf(type_), zeros}, {data_, detail::kindOf(type_), strides_});
}

void MultiArray::copyTo(MultiArray& destination) const {
    if (destination.shape_ != shape_) {
        throw ModelError(ModelErrorCode::invalidArray, "Cannot copy a multi-array of shape " + shapeString(shape_) +
                                                           " into one of shape " + shapeString(destination.shape_));
    }
    detail::copyElements(shape_, {const_cast<void*>(data_), detail::kindOf(type_), strides_},
                         {destination.data_, detail::kindOf(destination.type_), destination.strides_});
}

std::vector<float> MultiArray::toFloats() const {
    std::vector<float> out(static_cast<std::size_t>(count_));
    if (count_ == 0) return out;
    const auto dense = contiguousStrides(shape_);
    detail::copyElements(shape_, {const_cast<void*>(data_), detail::kindOf(type_), strides_},
                         {out.data(), detail::ElementKind::float32, dense});
    return out;
}

}  // namespace platform::ml
