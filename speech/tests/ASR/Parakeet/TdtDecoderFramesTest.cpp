#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ml/FeatureProvider.hpp"
#include "platform/ml/MultiArray.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtModelInference.hpp"

namespace ostrel {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Element i of a contiguous array holds i + 1 (zero then marks an element never copied).
std::shared_ptr<MultiArray> countingArray(std::vector<std::int64_t> shape, MultiArrayDataType type) {
    auto a = MultiArray::make(std::move(shape), type);
    for (std::int64_t i = 0; i < a->count(); ++i) a->setValue(i, static_cast<double>(i + 1));
    return a;
}

std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRErrorCase::processingFailed);
        return e.message();
    }
    return "no error";
}

// A contiguous [1, T, H] output moves a frame in one block to a contiguous destination and copies
// it element by element to a strided one; the same array read as [1, H, T] gives the same frames.
TEST(TdtDecoderFrames, FramesAreCopiedWithTheirStridesAndOnlyUpToTheValidLength) {
    const auto timeMajor = countingArray({1, 5, 4}, MultiArrayDataType::float32);  // 5 frames of 4
    const EncoderFrameView view(timeMajor, 3, 4);
    EXPECT_EQ(view.count(), 3);
    EXPECT_EQ(view.hiddenStride(), 1);
    std::vector<float> block(4, 0.0f);
    view.copyFrame(2, block.data(), 1);
    EXPECT_EQ(block, (std::vector<float>{9, 10, 11, 12}));
    std::vector<float> strided(8, 0.0f);
    view.copyFrame(1, strided.data(), 2);
    EXPECT_EQ(strided, (std::vector<float>{5, 0, 6, 0, 7, 0, 8, 0}));
    // A negative destination stride writes the frame backwards from the address given.
    std::vector<float> backwards(12, 0.0f);
    view.copyFrame(1, backwards.data() + 7, -1);
    EXPECT_EQ(backwards, (std::vector<float>{0, 0, 0, 0, 8, 7, 6, 5, 0, 0, 0, 0}));

    auto hiddenMajor = MultiArray::make({1, 4, 5}, MultiArrayDataType::float32);  // the same frames transposed
    for (std::int64_t t = 0; t < 5; ++t)
        for (std::int64_t h = 0; h < 4; ++h) hiddenMajor->setValue({0, h, t}, timeMajor->value({0, t, h}));
    const EncoderFrameView transposed(hiddenMajor, 188, 4);
    EXPECT_EQ(transposed.count(), 5);
    std::vector<float> again(4, 0.0f);
    transposed.copyFrame(2, again.data(), 1);
    EXPECT_EQ(again, block);

    for (const int index : {-1, 3})
        EXPECT_EQ(failureOf([&] { view.copyFrame(index, block.data(), 1); }),
                  "Encoder frame index out of range: " + std::to_string(index));
}

TEST(TdtDecoderFrames, UnusableEncoderOutputsFailWithTheirTexts) {
    EXPECT_EQ(failureOf([] { EncoderFrameView(countingArray({1, 6, 7}, MultiArrayDataType::float32), 7, 4); }),
              "Encoder hidden size mismatch: [1, 6, 7], expected 4");
    EXPECT_EQ(failureOf([] { EncoderFrameView(countingArray({1, 6, 4}, MultiArrayDataType::float16), 6, 4); }),
              "Unsupported encoder output type: float16");
    EXPECT_EQ(failureOf([] { EncoderFrameView(countingArray({1, 6, 4}, MultiArrayDataType::float32), 0, 4); }),
              "Encoder output has no frames");
}

// A projection lands in the prepared step, or in a new zero-based [1, 640, 1] step when none is
// given; a prepared step of another shape is refused.
TEST(TdtDecoderFrames, DecoderProjectionsNormaliseIntoTheStep) {
    const auto projection = countingArray({1, 1, 640}, MultiArrayDataType::float32);
    const auto made = TdtModelInference::normalizeDecoderProjection(*projection, nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->shape(), (std::vector<std::int64_t>{1, 640, 1}));
    EXPECT_EQ(made->value({0, 0, 0}), 1.0);
    EXPECT_EQ(made->value({0, 639, 0}), 640.0);
    const auto prepared = MultiArray::make({1, 640, 1}, MultiArrayDataType::float32);
    const auto same = TdtModelInference::normalizeDecoderProjection(*countingArray({1, 640, 1}, MultiArrayDataType::float32),
                                                                    prepared);
    EXPECT_EQ(same, prepared);
    EXPECT_EQ(prepared->value({0, 5, 0}), 6.0);
    // Borrowed arrays laid out backwards (negative strides) on both sides: each value still lands
    // at its own index, and nothing is written outside the destination's 640 places.
    std::vector<float> source(640), destination(642, -1.0f);
    for (int i = 0; i < 640; ++i) source[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    MultiArray backwardsSource(source.data() + 639, {1, 640, 1}, MultiArrayDataType::float32, {640, -1, 1});
    const auto backwardsStep = std::make_shared<MultiArray>(destination.data() + 640, std::vector<std::int64_t>{1, 640, 1},
                                                            MultiArrayDataType::float32, std::vector<std::int64_t>{640, -1, 1});
    EXPECT_EQ(TdtModelInference::normalizeDecoderProjection(backwardsSource, backwardsStep), backwardsStep);
    for (const std::int64_t i : {0, 1, 320, 639}) EXPECT_EQ(backwardsStep->value({0, i, 0}), 640.0 - static_cast<double>(i)) << i;
    EXPECT_EQ(destination.front(), -1.0f);
    EXPECT_EQ(destination.back(), -1.0f);
    EXPECT_EQ(failureOf([&] {
                  TdtModelInference::normalizeDecoderProjection(*projection,
                                                                MultiArray::make({1, 1, 640}, MultiArrayDataType::float32));
              }),
              "Prepared decoder step shape mismatch: 1x1x640");
}

TEST(TdtDecoderFrames, TopKListsMustHaveTheirElementTypes) {
    const platform::ml::DictionaryFeatureProvider result(
        {{"top_k_ids", platform::ml::FeatureValue(countingArray({1, 3}, MultiArrayDataType::float32))},
         {"top_k_logits", platform::ml::FeatureValue(countingArray({1, 3}, MultiArrayDataType::int32))}});
    EXPECT_EQ(failureOf([&] { TdtModelInference::extractInt32Array(result, "top_k_ids"); }),
              "Expected Int32 for top_k_ids, got 65568");
    EXPECT_EQ(failureOf([&] { TdtModelInference::extractFloat32Array(result, "top_k_logits"); }),
              "Expected Float32 for top_k_logits, got 131104");
    EXPECT_EQ(TdtModelInference::extractFloat32Array(result, "top_k_ids"), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(TdtModelInference::extractInt32Array(result, "top_k_logits"), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(TdtModelInference::extractInt32Array(result, "missing"));
}

}  // namespace
}  // namespace ostrel
