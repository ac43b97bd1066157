// Cost of merging the token lists of two neighbouring long-audio chunks: two 15 s chunks
// that overlap by 2 s, with the shared stretch decoded alike (the usual case) or with the
// right chunk's times shifted by a frame (the alignment search has to work for its match).

#include <benchmark/benchmark.h>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"

#include <vector>

namespace {

using namespace ostrel;

// One token every four encoder frames, ids cycling through a small vocabulary.
std::vector<ChunkToken> tokens(std::int64_t firstFrame, std::int64_t frames, std::int64_t shift) {
    std::vector<ChunkToken> out;
    for (std::int64_t f = firstFrame; f < firstFrame + frames; f += 4)
        out.push_back({5 + (f / 4) % 97, f + shift, 0.9f, 1});
    return out;
}

void BM_MergeNeighbouringChunks(benchmark::State& state) {
    const std::int64_t shift = state.range(0);
    ChunkProcessor processor;
    processor.totalSamples = 28 * 16000;
    // 15 s is 187 frames; the right chunk starts 2 s (25 frames) before the left one ends.
    const auto left = tokens(0, 187, 0);
    const auto right = tokens(162, 187, shift);
    for (auto _ : state) {
        auto merged = processor.mergeChunks(left, right, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(merged.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(left.size() + right.size()));
}
BENCHMARK(BM_MergeNeighbouringChunks)->Arg(0)->Arg(1);

}  // namespace
