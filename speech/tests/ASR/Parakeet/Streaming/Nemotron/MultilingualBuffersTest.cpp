#include <gtest/gtest.h>

#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManagerImpl.hpp"

namespace ostrel::testing {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::MultiArrayPtr;
namespace ma = multilingualArrays;

// [1, bins, frames] with element (f, t) = 100 f + t + 1.
MultiArrayPtr mel(std::int64_t bins, std::int64_t frames) {
    auto a = MultiArray::make({1, bins, frames}, MultiArrayDataType::float32);
    for (std::int64_t f = 0; f < bins; ++f)
        for (std::int64_t t = 0; t < frames; ++t) a->setValue({0, f, t}, static_cast<double>(100 * f + t + 1));
    return a;
}

TEST(MultilingualBuffers, TheMelCacheGoesInFrontAndTheChunkTailBecomesTheNextCache) {
    // Three bins, a cache slot of 2 frames, 6 frames per encoder input.
    const auto chunk = mel(3, 7);
    const auto first = ma::prependMelCachePure(nullptr, *chunk, 6, 3, 2);
    for (std::int64_t f = 0; f < 3; ++f) {
        EXPECT_EQ(first->value({0, f, 0}), 0.0);
        EXPECT_EQ(first->value({0, f, 1}), 0.0);
        for (std::int64_t j = 0; j < 4; ++j) EXPECT_EQ(first->value({0, f, 2 + j}), 100.0 * f + j + 1) << "extra frames left out";
    }
    const auto cache = ma::extractMelCachePure(*chunk, 3, 2);
    EXPECT_EQ(cache->shape(), (std::vector<std::int64_t>{1, 3, 2}));
    EXPECT_EQ(cache->value({0, 1, 0}), 106.0) << "the chunk's own last frames, extra ones included";
    EXPECT_EQ(cache->value({0, 1, 1}), 107.0);

    const auto shortChunk = mel(3, 1);
    const auto shortCache = ma::extractMelCachePure(*shortChunk, 3, 2);
    EXPECT_EQ(shortCache->shape()[2], 1);
    const auto next = ma::prependMelCachePure(shortCache.get(), *chunk, 6, 3, 2);
    EXPECT_EQ(next->value({0, 2, 0}), 201.0) << "a short cache is left-aligned";
    EXPECT_EQ(next->value({0, 2, 1}), 0.0);
    EXPECT_EQ(next->value({0, 2, 2}), 201.0);
}

TEST(MultilingualBuffers, StepsAreCutThroughTheSourceStrides) {
    auto decoderOut = MultiArray::make({1, 640, 3}, MultiArrayDataType::float32);
    for (std::int64_t f = 0; f < 640; ++f)
        for (std::int64_t s = 0; s < 3; ++s) decoderOut->setValue({0, f, s}, static_cast<double>(f * 10 + s));
    const auto step = ma::sliceDecoderOutput(*decoderOut);
    EXPECT_EQ(step->shape(), (std::vector<std::int64_t>{1, 640, 1}));
    EXPECT_EQ(step->value({0, 639, 0}), 6390.0);

    auto proj = MultiArray::make({1, 4, 640}, MultiArrayDataType::float16);
    for (std::int64_t t = 0; t < 4; ++t) proj->setValue({0, t, 5}, static_cast<double>(t + 0.5));
    const auto row = ma::extractEncoderProjStep(*proj, 2);
    EXPECT_EQ(row->shape(), (std::vector<std::int64_t>{1, 1, 640}));
    EXPECT_EQ(row->value({0, 0, 5}), 2.5);

    const auto encoded = mel(4, 5);
    auto buffer = MultiArray::make({1, 4, 1}, MultiArrayDataType::float32);
    ma::fillEncoderStep(*buffer, *encoded, 3);
    EXPECT_EQ(buffer->value({0, 2, 0}), 204.0);
    ma::fillEncoderStep(*buffer, *encoded, 9);  // outside the source: nothing is read
    EXPECT_EQ(buffer->value({0, 2, 0}), 204.0);
}

}  // namespace
}  // namespace ostrel::testing
