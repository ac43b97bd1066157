#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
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
        {{3, 3}, MultiArrayDataType::float64, {1, 3}, 128},    // ... its 9 elements end at 72 bytes, past one 64-byte unit
        {{16, 1, 2}, MultiArrayDataType::float64, {1, 1, 16}, 256},  // ... a unit axis between changes nothing
        {{1, 4}, MultiArrayDataType::float32, {256, 1}, 1024},  // one row still holds its padding
        {{3, 2}, MultiArrayDataType::float32, {0, 1}, 64},      // three rows that are one row (a stride of 0)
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
        EXPECT_EQ(a.allocatedBytes(), 0u);  // the caller's memory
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
    // a float one step above a tie is nearer the half above it: it rounds up, below the smallest
    // normal as above it
    const auto above = [](float tie) { return std::nextafter(tie, 1.0f + tie); };
    for (const Case& c : {Case{above(tiny(0.5)), 0x0001}, Case{above(tiny(2.5)), 0x0003}, Case{-above(tiny(0.5)), 0x8001},
                          Case{above(1.00048828125f), 0x3C01}}) {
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

// Each refusal says what is wrong with the description it was given.
TEST(MultiArray, EachInconsistentDescriptionSaysWhatIsWrong) {
    std::vector<float> storage(8);
    MultiArray square({2, 2}, MultiArrayDataType::float32);
    struct Case {
        const char* label;
        std::function<void()> make;
        std::string what;
    };
    const std::vector<Case> cases{
        {"borrowed, strides of another rank",
         [&] { MultiArray(storage.data(), {2, 2}, MultiArrayDataType::float32, {1}); },
         "Multi-array shape [2, 2] and strides [1] differ in rank"},
        {"aligned, strides of another rank", [] { MultiArray::makeAligned({2, 2}, MultiArrayDataType::float32, {2, 2, 1}); },
         "Multi-array shape [2, 2] and strides [2, 2, 1] differ in rank"},
        {"aligned, a negative stride", [] { MultiArray::makeAligned({2, 3}, MultiArrayDataType::float32, {-3, 1}); },
         "Aligned multi-arrays need non-negative strides"},
        {"a negative dimension", [] { MultiArray({2, -1}, MultiArrayDataType::float32); },
         "Multi-array shape [2, -1] has a negative dimension"},
        {"more elements than a count holds", [] { MultiArray({1LL << 32, 1LL << 32}, MultiArrayDataType::float32); },
         "Multi-array shape [4294967296, 4294967296] is too large"},
        {"one row more than a count holds",
         [&] { MultiArray(storage.data(), {7, 1317624576693539402LL}, MultiArrayDataType::float32, {1, 1}); },
         "Multi-array shape [7, 1317624576693539402] is too large"},
        {"too few values", [] { MultiArray::fromValues({2, 2}, MultiArrayDataType::int32, std::vector<double>{1, 2, 3}); },
         "Multi-array of shape [2, 2] needs 4 values, got 3"},
        {"too many floats", [] { MultiArray::fromFloats({3}, std::vector<float>{1, 2, 3, 4}); },
         "Multi-array of shape [3] needs 3 values, got 4"},
        {"an index of another rank", [&] { (void)square.value({1}); }, "Index of rank 1 into a multi-array of shape [2, 2]"},
        {"an index past a dimension", [&] { square.setValue({0, 2}, 1); }, "Index [0, 2] is outside shape [2, 2]"},
        {"a negative index", [&] { (void)square.value({-1, 0}); }, "Index [-1, 0] is outside shape [2, 2]"},
        {"an element past the end", [&] { (void)square[4]; }, "Element 4 is outside a multi-array of 4 elements"},
        {"a negative element", [&] { square.setValue(-1, 1); }, "Element -1 is outside a multi-array of 4 elements"},
        {"a copy into another shape",
         [&] {
             MultiArray row({4}, MultiArrayDataType::float32);
             square.copyTo(row);
         },
         "Cannot copy a multi-array of shape [2, 2] into one of shape [4]"},
    };
    for (const Case& c : cases) {
        std::string what;
        ModelErrorCode code{};
        try {
            c.make();
        } catch (const ModelError& e) {
            what = e.what();
            code = e.errorCase();
        }
        EXPECT_EQ(what, c.what) << c.label;
        EXPECT_EQ(code, ModelErrorCode::invalidArray) << c.label;
    }
    // A dimension of 0 leaves no element, however large the others.
    EXPECT_EQ(MultiArray(nullptr, {0, 1LL << 62, 4}, MultiArrayDataType::float32, {0, 4, 1}).count(), 0);
    // The largest count there is (7 x 1317624576693539401 = 2^63 - 1) is a count.
    EXPECT_EQ(MultiArray(storage.data(), {7, 1317624576693539401LL}, MultiArrayDataType::float32, {1, 1}).count(),
              std::numeric_limits<std::int64_t>::max());
}

// Reading or writing one element touches that element only, in every element type.
TEST(MultiArray, OneElementIsReadAndWrittenAlone) {
    for (const auto type : {MultiArrayDataType::float16, MultiArrayDataType::float32, MultiArrayDataType::float64,
                            MultiArrayDataType::int32}) {
        auto a = MultiArray::fromValues({2, 2}, type, std::vector<double>{1, 2, 3, 4});
        a->setValue(1, 8);
        a->setValue({1, 0}, 9);
        a->setValue({0, 0}, 7);
        EXPECT_EQ(a->toFloats(), (std::vector<float>{7, 8, 9, 4})) << toString(type);
        EXPECT_EQ(a->value({0, 1}), 8.0) << toString(type);
        EXPECT_EQ((*a)[3], 4.0) << toString(type);
    }
}

// A layout whose axes cannot be walked as one run (the outer axis steps one element, the inner
// four), copied into an array of that layout, from it, and between two of them: each element
// lands at its own index and the gaps stay as they were.
TEST(MultiArray, CopiesIntoAndOutOfAnInterleavedLayoutKeepEveryIndex) {
    const auto valueAt = [](std::int64_t i, std::int64_t j) { return static_cast<double>(10 * i + j); };
    const auto interleaved = [](std::vector<float>& storage) {
        return std::make_shared<MultiArray>(storage.data(), std::vector<std::int64_t>{2, 4}, MultiArrayDataType::float32,
                                            std::vector<std::int64_t>{1, 4});
    };
    std::vector<float> from(14, -1.0f), to(14, -5.0f), back(8, -5.0f);
    auto source = interleaved(from);
    for (std::int64_t i = 0; i < 2; ++i)
        for (std::int64_t j = 0; j < 4; ++j) source->setValue({i, j}, valueAt(i, j));
    const auto checkInterleaved = [&](const char* label) {
        for (std::int64_t i = 0; i < 2; ++i)
            for (std::int64_t j = 0; j < 4; ++j)
                EXPECT_EQ(to[static_cast<std::size_t>(i + 4 * j)], static_cast<float>(valueAt(i, j))) << label << " " << i << ", " << j;
        for (const std::size_t gap : {2u, 3u, 6u, 7u, 10u, 11u}) EXPECT_EQ(to[gap], -5.0f) << label << " " << gap;
    };
    // between two arrays of the layout
    auto destination = interleaved(to);
    source->copyTo(*destination);
    checkInterleaved("interleaved into interleaved");
    // out of it, into a dense array
    MultiArray dense(back.data(), {2, 4}, MultiArrayDataType::float32, {4, 1});
    source->copyTo(dense);
    EXPECT_EQ(back, (std::vector<float>{0, 1, 2, 3, 10, 11, 12, 13})) << "interleaved into dense";
    // into it, from a dense array
    std::fill(to.begin(), to.end(), -5.0f);
    dense.copyTo(*destination);
    checkInterleaved("dense into interleaved");
}

// Aligned storage starts at zero also where it reuses memory another array just gave back.
TEST(MultiArray, AlignedStorageStartsAtZeroInReusedMemory) {
    for (int round = 0; round < 4; ++round) {
        {
            auto used = MultiArray::makeAligned({4, 16}, MultiArrayDataType::float32);
            used->fill(7);
        }
        auto fresh = MultiArray::makeAligned({4, 16}, MultiArrayDataType::float32);
        EXPECT_EQ(fresh->toFloats(), std::vector<float>(64, 0.0f)) << round;
    }
}

// A view read backwards (each step one element back) copies element for element in every
// element type, into its own type and into another.
TEST(MultiArray, ABackwardViewOfEveryTypeCopiesElementForElement) {
    for (const auto type : {MultiArrayDataType::float16, MultiArrayDataType::float32, MultiArrayDataType::float64,
                            MultiArrayDataType::int32}) {
        auto storage = MultiArray::fromValues({2, 3}, type, std::vector<double>{1, 2, 3, 4, 5, 6});
        // the last element first: [[6, 5, 4], [3, 2, 1]]
        auto* last = static_cast<std::byte*>(storage->data()) + 5 * elementSize(type);
        const MultiArray backward(last, {2, 3}, type, {-3, -1});
        for (const auto into : {type, MultiArrayDataType::float64}) {
            auto dense = MultiArray::make({2, 3}, into);
            backward.copyTo(*dense);
            EXPECT_EQ(dense->toFloats(), (std::vector<float>{6, 5, 4, 3, 2, 1})) << toString(type) << " into " << toString(into);
        }
        // and a dense array copied into a backward view lands reversed in the storage
        auto target = MultiArray::make({2, 3}, type);
        MultiArray into(static_cast<std::byte*>(target->data()) + 5 * elementSize(type), {2, 3}, type, {-3, -1});
        storage->copyTo(into);
        EXPECT_EQ(target->toFloats(), (std::vector<float>{6, 5, 4, 3, 2, 1})) << toString(type);
        // a single element through a view of rank 0
        MultiArray one(static_cast<std::byte*>(storage->data()) + 4 * elementSize(type), {}, type, {});
        EXPECT_EQ(one.toFloats(), (std::vector<float>{5})) << toString(type);
    }
}

TEST(Float16, NaNsStayQuietNaNsAndInfinitiesKeepTheirSign) {
    const auto floatOf = [](std::uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    const auto bitsOf = [](float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    };
    struct Case { std::uint32_t single; std::uint16_t half; };
    for (const Case& c : {Case{0x7FC00000u, 0x7E00}, Case{0xFFC00000u, 0xFE00}, Case{0x7F800001u, 0x7E00} /* payload below half's */,
                          Case{0x7FA02000u, 0x7F01}, Case{0x7F800000u, 0x7C00}, Case{0xFF800000u, 0xFC00}}) {
        EXPECT_EQ(floatToHalf(floatOf(c.single)), c.half) << std::hex << c.single;
    }
    EXPECT_EQ(bitsOf(halfToFloat(0x7E01)), 0x7FC02000u);
    EXPECT_EQ(bitsOf(halfToFloat(0xFC00)), 0xFF800000u);
    EXPECT_TRUE(std::isnan(halfToFloat(0x7C01)));
    EXPECT_EQ(bitsOf(halfToFloat(0x8001)), 0xB3800000u);  // the smallest negative subnormal, -2^-24
}
