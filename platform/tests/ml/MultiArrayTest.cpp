#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ml/Float16.hpp"
#include "platform/ml/ModelError.hpp"
#include "platform/ml/MultiArray.hpp"

using namespace platform::ml;

TEST(MultiArray, OwnedStorageIsDenseAndZeroFilled) {
    MultiArray a({2, 3}, MultiArrayDataType::float32);
    EXPECT_EQ(a.count(), 6);
    EXPECT_EQ(a.strides(), (std::vector<std::int64_t>{3, 1}));
    EXPECT_TRUE(a.isContiguous());
    for (std::int64_t i = 0; i < 6; ++i) EXPECT_EQ(a[i], 0.0);
    a.setValue({1, 2}, 7.5);
    EXPECT_EQ(a.dataAs<float>()[5], 7.5f);
}

TEST(MultiArray, PaddedAndNegativeStridesAddressTheRightElements) {
    // 2 x 3 view over rows padded to 4 elements
    std::vector<float> padded{0, 1, 2, -1, 10, 11, 12, -1};
    MultiArray p(padded.data(), {2, 3}, MultiArrayDataType::float32, {4, 1});
    EXPECT_FALSE(p.isContiguous());
    EXPECT_EQ(p.toFloats(), (std::vector<float>{0, 1, 2, 10, 11, 12}));
    EXPECT_EQ(p[4], 11.0);

    // the same rows read backwards: data points at the last element of each row
    std::vector<float> forward{1, 2, 3, 4};
    MultiArray r(forward.data() + 3, {4}, MultiArrayDataType::float32, {-1});
    EXPECT_EQ(r.toFloats(), (std::vector<float>{4, 3, 2, 1}));

    MultiArray dense({2, 3}, MultiArrayDataType::float64);
    p.copyTo(dense);
    EXPECT_EQ(dense.value({1, 0}), 10.0);
}

TEST(MultiArray, AlignedStorageIsAlignedAndRoundedUp) {
    auto a = MultiArray::makeAligned({2, 20}, MultiArrayDataType::float32, {32, 1});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->data()) % 64, 0u);
    EXPECT_EQ(a->allocatedBytes(), 256u);  // 52 elements reach 208 bytes, rounded up to whole 64-byte units
    EXPECT_EQ(MultiArray::makeAligned({3}, MultiArrayDataType::float32)->allocatedBytes(), 64u);
}

// Padded layouts promise the outermost stride times its dimension, the last row's padding
// included, even where the last element ends sooner.
TEST(MultiArray, AlignedStorageHoldsTheLastRowsPadding) {
    struct Case {
        std::vector<std::int64_t> shape;
        MultiArrayDataType type;
        std::vector<std::int64_t> strides;
        std::size_t bytes;
    };
    const std::vector<Case> cases{
        {{2, 3}, MultiArrayDataType::float32, {64, 1}, 512},  // the last element ends at 67 elements
        {{2, 1}, MultiArrayDataType::float64, {16, 1}, 256},  // ... at 17
        {{3, 2}, MultiArrayDataType::float16, {40, 1}, 256},  // 120 elements of 2 bytes, rounded up
        {{0, 5}, MultiArrayDataType::float32, {8, 1}, 64},
        {{1, 4}, MultiArrayDataType::float32, {64, 16}, 256},  // the outer stride decides, not the elements' reach
        {{16, 2}, MultiArrayDataType::float64, {1, 16}, 256},  // a column-major layout: the furthest element decides
    };
    for (const auto& c : cases) {
        auto a = MultiArray::makeAligned(c.shape, c.type, c.strides);
        EXPECT_EQ(a->allocatedBytes(), c.bytes) << shapeString(c.shape);
        EXPECT_EQ(a->strides(), c.strides);
    }
}

TEST(MultiArray, BorrowedStorageRunsTheDeallocatorOnce) {
    int calls = 0;
    std::vector<std::int32_t> data(4, 9);
    {
        MultiArray a(data.data(), {4}, MultiArrayDataType::int32, {1}, [&](void* p) {
            EXPECT_EQ(p, data.data());
            ++calls;
        });
        EXPECT_EQ(a[3], 9.0);
    }
    EXPECT_EQ(calls, 1);
}

// Borrowed storage must exist for any array with an element, a single one or a scalar included;
// only an array without elements may borrow none.
TEST(MultiArray, BorrowedArraysWithElementsNeedStorage) {
    for (const auto& shape : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{1}, std::vector<std::int64_t>{1, 1},
                              std::vector<std::int64_t>{2, 3}}) {
        const std::vector<std::int64_t> strides = contiguousStrides(shape);
        std::string what;
        try {
            MultiArray a(nullptr, shape, MultiArrayDataType::float32, strides);
        } catch (const ModelError& e) {
            what = e.what();
        }
        EXPECT_EQ(what, "Multi-array of shape " + shapeString(shape) + " has no storage");
    }
    MultiArray empty(nullptr, {0, 4}, MultiArrayDataType::float32, {4, 1});
    EXPECT_EQ(empty.count(), 0);
}

TEST(MultiArray, InconsistentDescriptionsAreErrors) {
    std::vector<float> d(4);
    EXPECT_THROW(MultiArray(d.data(), {2, 2}, MultiArrayDataType::float32, {1}), ModelError);
    EXPECT_THROW(MultiArray({-1, 2}, MultiArrayDataType::float32), ModelError);
    MultiArray a({2, 2}, MultiArrayDataType::float32);
    EXPECT_THROW(a.value({2, 0}), ModelError);
    EXPECT_THROW(a[4], ModelError);
    MultiArray b({3}, MultiArrayDataType::float32);
    EXPECT_THROW(a.copyTo(b), ModelError);
}

TEST(MultiArray, DataTypeNamesReadBackAsTheirTypes) {
    for (const auto type : {MultiArrayDataType::float16, MultiArrayDataType::float32, MultiArrayDataType::float64,
                            MultiArrayDataType::int32}) {
        EXPECT_EQ(dataTypeFromString(toString(type)), type) << toString(type);
    }
    EXPECT_EQ(dataTypeFromString("int8"), std::nullopt);
    EXPECT_EQ(dataTypeFromString(""), std::nullopt);
}

TEST(Float16, ConvertsExactlyAndRoundsToNearestEven) {
    struct Case { float in; std::uint16_t half; };
    for (const Case& c : {Case{0.0f, 0x0000}, Case{-0.0f, 0x8000}, Case{1.0f, 0x3C00}, Case{-2.0f, 0xC000},
                          Case{65504.0f, 0x7BFF}, Case{1e6f, 0x7C00}, Case{5.9604645e-8f, 0x0001},
                          Case{1.0009765625f, 0x3C01}, Case{1.00048828125f, 0x3C00} /* tie to even */,
                          Case{1.00146484375f, 0x3C02} /* tie to even, upwards */}) {
        EXPECT_EQ(floatToHalf(c.in), c.half) << c.in;
    }
    // below the smallest normal half (2^-14) the step is 2^-24, rounded the same way
    const auto tiny = [](double steps) { return static_cast<float>(std::ldexp(steps, -24)); };
    for (const Case& c : {Case{tiny(0.5), 0x0000} /* tie to even */, Case{tiny(0.75), 0x0001}, Case{tiny(1.5), 0x0002},
                          Case{tiny(1.75), 0x0002}, Case{tiny(2.5), 0x0002} /* tie to even */, Case{tiny(-2.75), 0x8003},
                          Case{tiny(1023.5), 0x0400} /* up into the smallest normal */, Case{tiny(1022.5), 0x03FE}}) {
        EXPECT_EQ(floatToHalf(c.in), c.half) << c.in;
    }
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const auto half = static_cast<std::uint16_t>(h);
        if ((half & 0x7C00) == 0x7C00 && (half & 0x3FF)) continue;  // NaNs
        EXPECT_EQ(floatToHalf(halfToFloat(half)), half);
    }
}

TEST(MultiArray, ACopyOfAStridedRepeatedRowOfAnotherTypeReadsEveryElementWhereItIs) {
    // A [2, 3] view of 64-bit floats: both rows are one row of storage (an outer stride of 0),
    // whose elements sit two apart. Copied into dense 32-bit floats, each row holds 1, 2, 3.
    std::vector<double> storage{1.0, -9.0, 2.0, -9.0, 3.0, -9.0};
    const MultiArray view(storage.data(), {2, 3}, MultiArrayDataType::float64, {0, 2}, [](void*) {});
    auto dense = MultiArray::make({2, 3}, MultiArrayDataType::float32);
    view.copyTo(*dense);
    for (std::int64_t r = 0; r < 2; ++r)
        for (std::int64_t c = 0; c < 3; ++c) EXPECT_EQ(dense->value({r, c}), static_cast<double>(c + 1)) << r << c;
}
