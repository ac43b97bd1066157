// Per-frame cost of greedy TDT decoding on tiny models: the whole decoding loop, the joint
// call alone, and the loop's own work per frame outside the model calls (frame copy,
// projection copy, reading the decision). The prediction network and the joint are loaded as
// the recogniser loads them (AsrModels::stepConfiguration), on a pool of up to 4 threads; wall
// time above the work is time the threads waited for a core that other processes held.
// BM_DecodeWindow's "waited_for_core_us" is that wait per window, as the kernel counts it for
// the calling thread (/proc/thread-self/schedstat): wall time is about CPU time plus it.

#include <benchmark/benchmark.h>

#include <fstream>

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderV3.hpp"
#include "speech/Shared/ANEMemoryUtils.hpp"

namespace {

using namespace ostrel;

constexpr int frames = 188;

struct Fixture {
    platform::ml::testing::TempFolder tmp;
    std::shared_ptr<platform::ml::Model> decoder, joint;
    std::shared_ptr<platform::ml::MultiArray> encoder;
    Fixture() {
        testing::writeTinyDecoder(tmp / "Decoder.mlmodelc", 2);
        testing::writeTinyJoint(tmp / "Joint.mlmodelc", 1024);
        const auto step = AsrModels::stepConfiguration(AsrModels::defaultConfiguration());
        decoder = platform::ml::Model::load(tmp / "Decoder.mlmodelc", step);
        joint = platform::ml::Model::load(tmp / "Joint.mlmodelc", step);
        // A token every tenth frame, blanks between: the shape of ordinary speech.
        std::vector<testing::ScriptedStep> steps;
        for (int f = 5; f < frames - 5; f += 10) steps.push_back({f, 5 + (f / 10) % 4, 1, 0.9f});
        encoder = testing::scriptedEncoderOutput(steps, frames, 1024, testing::EncoderLayout::hiddenThenTime);
    }
    static Fixture& shared() {
        static Fixture f;
        return f;
    }
};

// Nanoseconds the calling thread has spent runnable but waiting for a core.
double runQueueWaitNanos() {
    std::ifstream in("/proc/thread-self/schedstat");
    double running = 0, waiting = 0;
    in >> running >> waiting;
    return waiting;
}

void BM_DecodeWindow(benchmark::State& st) {
    auto& f = Fixture::shared();
    TdtDecoderV2 decoder{ASRConfig{}};
    const double waitedBefore = runQueueWaitNanos();
    for (auto _ : st) {
        TdtDecoderState state(2);
        auto h = decoder.decodeWithTimings(f.encoder, frames, frames, *f.decoder, *f.joint, state, 0, true, 0,
                                           std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(h);
    }
    st.counters["waited_for_core_us"] = (runQueueWaitNanos() - waitedBefore) / 1e3 / static_cast<double>(st.iterations());
    st.SetItemsProcessed(st.iterations() * frames);
}
BENCHMARK(BM_DecodeWindow)->Unit(benchmark::kMicrosecond);

void BM_JointCallsOnly(benchmark::State& st) {
    auto& f = Fixture::shared();
    auto encoderStep = ANEMemoryUtils::createAlignedArray({1, 1024, 1}, platform::ml::MultiArrayDataType::float32, true);
    auto decoderStep = ANEMemoryUtils::createAlignedArray({1, 640, 1}, platform::ml::MultiArrayDataType::float32, true);
    ReusableJointInputProvider provider(encoderStep, decoderStep);
    TdtModelInference inference;
    auto id = platform::ml::MultiArray::make({1, 1, 1}, platform::ml::MultiArrayDataType::int32);
    auto prob = platform::ml::MultiArray::make({1, 1, 1}, platform::ml::MultiArrayDataType::float32);
    auto dur = platform::ml::MultiArray::make({1, 1, 1}, platform::ml::MultiArrayDataType::int32);
    for (auto _ : st) {
        for (int t = 0; t < frames; ++t) benchmark::DoNotOptimize(inference.runJoint(*f.joint, provider, id, prob, dur, false));
    }
    st.SetItemsProcessed(st.iterations() * frames);
}
BENCHMARK(BM_JointCallsOnly)->Unit(benchmark::kMicrosecond);

void BM_PlumbingPerFrame(benchmark::State& st) {
    auto& f = Fixture::shared();
    const EncoderFrameView view(f.encoder, frames, 1024);
    auto encoderStep = ANEMemoryUtils::createAlignedArray({1, 1024, 1}, platform::ml::MultiArrayDataType::float32, true);
    auto decoderStep = ANEMemoryUtils::createAlignedArray({1, 640, 1}, platform::ml::MultiArrayDataType::float32, true);
    auto projection = platform::ml::MultiArray::make({1, 640, 1}, platform::ml::MultiArrayDataType::float32);
    const auto stride = encoderStep->strides()[1];
    for (auto _ : st) {
        for (int t = 0; t < frames; ++t) {
            TdtModelInference::normalizeDecoderProjection(*projection, decoderStep);
            view.copyFrame(t, encoderStep->dataAs<float>(), stride);
            benchmark::DoNotOptimize(encoderStep->dataAs<float>()[0]);
        }
    }
    st.SetItemsProcessed(st.iterations() * frames);
}
BENCHMARK(BM_PlumbingPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
