#include <gtest/gtest.h>

#include <vector>

#include "platform/ml/Float16.hpp"
#include "platform/ml/MultiArray.hpp"
#include "speech/ASR/Shared/LogitsArgmax.hpp"

using namespace ostrel;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {
const std::vector<float> rows{0, 2, 1, 2, /**/ 5, 1, 1, 1, /**/ 0, 0, 0, 9};
}

TEST(LogitsArgmax, PicksTheFirstLargestPerFrame) {
    auto logits = MultiArray::fromFloats({1, 3, 4}, rows);
    EXPECT_EQ(LogitsArgmax::argmaxPerFrame(*logits, 3), (std::vector<int>{1, 0, 3}));
    EXPECT_EQ(LogitsArgmax::argmaxPerFrame(*logits, 2), (std::vector<int>{1, 0}));
    EXPECT_TRUE(LogitsArgmax::argmaxPerFrame(*logits, 0).empty());
}

TEST(LogitsArgmax, HalfPrecisionGivesTheSameResult) {
    auto logits = MultiArray::make({1, 3, 4}, MultiArrayDataType::float16);
    for (std::size_t i = 0; i < rows.size(); ++i) logits->dataAs<std::uint16_t>()[i] = platform::ml::floatToHalf(rows[i]);
    EXPECT_EQ(LogitsArgmax::argmaxPerFrame(*logits, 3), (std::vector<int>{1, 0, 3}));
    EXPECT_TRUE(LogitsArgmax::argmaxPerFrame(*logits, 0).empty());
}

TEST(LogitsArgmax, ReadsPaddedFramesAtTheirStride) {
    // frame stride 8: each row followed by 4 padding values larger than any logit
    for (auto type : {MultiArrayDataType::float32, MultiArrayDataType::float16}) {
        std::vector<float> padded;
        for (int f = 0; f < 3; ++f) {
            for (int v = 0; v < 4; ++v) padded.push_back(rows[f * 4 + v]);
            if (f < 2) padded.insert(padded.end(), {99, 99, 99, 99});  // the last frame has no padding stored
        }
        std::vector<std::uint16_t> halves;
        for (float v : padded) halves.push_back(platform::ml::floatToHalf(v));
        void* data = type == MultiArrayDataType::float32 ? static_cast<void*>(padded.data()) : static_cast<void*>(halves.data());
        MultiArray logits(data, {1, 3, 4}, type, {24, 8, 1});
        EXPECT_EQ(LogitsArgmax::argmaxPerFrame(logits, 3), (std::vector<int>{1, 0, 3})) << platform::ml::toString(type);
    }
}

TEST(LogitsArgmax, EveryElementTypeIsReadAsWhatItIs) {
    // Double-precision and integer logits used to be read as half-precision bit patterns, which
    // picks nonsense ids; each type now gives the same ids as the single-precision logits.
    for (auto type : {MultiArrayDataType::float64, MultiArrayDataType::int32, MultiArrayDataType::float16}) {
        std::vector<double> values(rows.begin(), rows.end());
        auto logits = MultiArray::fromValues({1, 3, 4}, type, values);
        EXPECT_EQ(LogitsArgmax::argmaxPerFrame(*logits, 3), (std::vector<int>{1, 0, 3})) << platform::ml::toString(type);
    }
    // Negative integer scores: the largest is the one nearest zero.
    const std::vector<double> negative{-7, -3, -5, -4};
    auto ints = MultiArray::fromValues({1, 1, 4}, MultiArrayDataType::int32, negative);
    EXPECT_EQ(LogitsArgmax::argmaxPerFrame(*ints, 1), (std::vector<int>{1}));
}
