// Keyword spotting, CTC beam search and the rescorer's similarity on one 15 s window of a
// 1,025-token CTC model (random log-probabilities).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "speech/ASR/Parakeet/SlidingWindow/CTC/CtcDecoder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyRescorer.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcDPAlgorithm.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcKeywordSpotter.hpp"

namespace {

std::vector<std::vector<float>> window(int frames = 188, int V = 1025) {
    std::mt19937 random(3);
    std::normal_distribution<float> logit(0.0f, 3.0f);
    std::vector<std::vector<float>> raw(static_cast<std::size_t>(frames), std::vector<float>(static_cast<std::size_t>(V)));
    for (auto& row : raw)
        for (auto& v : row) v = logit(random);
    return ostrel::CtcKeywordSpotter::applyLogSoftmax(raw, V - 1, 1.0f, 0.0f);
}

void BM_SpotOneTerm(benchmark::State& state) {
    const auto m = window();
    const std::vector<std::int64_t> term{17, 230, 5, 911, 64};
    for (auto _ : state)
        benchmark::DoNotOptimize(ostrel::CtcDPAlgorithm::ctcWordSpotMultiple(m, term, -15.0f, true, 1024));
}
BENCHMARK(BM_SpotOneTerm);

void BM_BeamSearch(benchmark::State& state) {
    const auto m = window();
    ostrel::CtcVocabulary vocabulary;
    for (int id = 0; id < 1024; ++id) {
        std::string piece = id % 5 == 0 ? "\u2581" : "";
        piece += std::to_string(id);
        vocabulary[id] = piece;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ostrel::ctcBeamSearch(m, vocabulary, nullptr, static_cast<int>(state.range(0)), 0.5f,
                                                       0.0f, 1024, 8));
}
BENCHMARK(BM_BeamSearch)->Arg(4)->Arg(16);

void BM_StringSimilarity(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ostrel::VocabularyRescorer::stringSimilarity("kubernetis", "kubernetes"));
}
BENCHMARK(BM_StringSimilarity);

}  // namespace
