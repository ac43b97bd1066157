// Counts the model-array allocations of a decoding call: every array the decoder or the model
// runtime owns is allocated through the aligned operator new (dense arrays) or aligned_alloc
// (accelerator-aligned arrays), both counted here for the whole test binary.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderV3.hpp"

namespace {
std::atomic<long> alignedAllocations{0};
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    ++alignedAllocations;
    const auto a = static_cast<std::size_t>(alignment);
    void* p = nullptr;
    if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, size ? size : 1) != 0) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    ++alignedAllocations;
    void* p = nullptr;
    if (posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size ? size : 1) != 0) return nullptr;
    return p;
}

namespace ostrel {
namespace {

TEST(DecodeAllocations, NoModelArrayIsAllocatedPerFrame) {
    platform::ml::testing::TempFolder tmp;
    testing::writeTinyDecoder(tmp / "Decoder.mlmodelc", 2);
    testing::writeTinyJoint(tmp / "Joint.mlmodelc", 1024);
    const auto decoder = platform::ml::Model::load(tmp / "Decoder.mlmodelc");
    const auto joint = platform::ml::Model::load(tmp / "Joint.mlmodelc");
    const std::vector<testing::ScriptedStep> script{{2, 5, 1, 1}, {3, 6, 1, 1}, {9, 7, 1, 1}};
    auto count = [&](int frames) {
        const auto encoder = testing::scriptedEncoderOutput(script, frames, 1024, testing::EncoderLayout::hiddenThenTime);
        TdtDecoderState state(2);
        TdtDecoderV2 front{ASRConfig{}};
        const long before = alignedAllocations.load();
        const auto h = front.decodeWithTimings(encoder, frames, frames, *decoder, *joint, state, 0, false, 0,
                                               std::nullopt, std::nullopt);
        EXPECT_EQ(h.ySequence, (std::vector<int>{5, 6, 7}));
        return alignedAllocations.load() - before;
    };
    (void)count(20);  // the engine's one-time set-up is not the decoder's
    const long short20 = count(20);
    const long long180 = count(180);
    EXPECT_GT(short20, 0);  // the working set itself is counted
    EXPECT_LE(short20, 12);
    EXPECT_EQ(long180, short20);  // 160 more frames, not one more array
}

}  // namespace
}  // namespace ostrel
