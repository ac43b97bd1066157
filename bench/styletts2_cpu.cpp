// The CPU work of the StyleTTS2 chain: the reference mel of a recording, the token-to-frame
// alignment products and the phonemizer's lexicon path. "x_realtime" is seconds of
// reference audio processed per second of CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2GlueOps.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2MelExtractor.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Noise.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Phonemizer.hpp"

namespace {

using K = ostrel::StyleTTS2Constants;

void BM_ReferenceMel(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> audio(static_cast<std::size_t>(seconds * K::sampleRate));
    for (auto& x : audio) x = noise(rng);
    const ostrel::StyleTTS2MelExtractor extractor(K::melNFFT, K::melWinLength, K::melHopLength, K::melNMels,
                                                  K::melFilterSampleRate, K::melLogMean, K::melLogStd, K::melLogEpsilon);
    for (auto _ : state) benchmark::DoNotOptimize(extractor.compute(audio));
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceMel)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

// The largest bucket: 256 tokens of about six frames each, 512 channels.
void BM_AlignmentProducts(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), channels = 512;
    std::vector<int> durations(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) durations[static_cast<std::size_t>(i)] = 4 + i % 5;
    ostrel::StyleTTS2NoiseSource source(1);
    const auto features = source.nextGaussianArray(channels * n);
    for (auto _ : state) {
        const auto a = ostrel::StyleTTS2GlueOps::buildAlignmentMatrix(durations);
        auto aligned = ostrel::StyleTTS2GlueOps::matmulAligned(features, channels, n, a.matrix, a.totalFrames);
        benchmark::DoNotOptimize(ostrel::StyleTTS2GlueOps::hifiganShift(aligned, channels, a.totalFrames));
    }
}
BENCHMARK(BM_AlignmentProducts)->Arg(57)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_PhonemizeFromLexicon(benchmark::State& state) {
    ostrel::StyleTTS2Phonemizer::Lexicon lexicon{{"the", {"\u00F0", "\u0259"}}, {"cat", {"k", "\u00E6", "t"}},
                                                 {"sat", {"s", "\u00E6", "t"}}, {"on", {"\u0251", "n"}},
                                                 {"mat", {"m", "\u00E6", "t"}}};
    const ostrel::StyleTTS2Phonemizer phonemizer(lexicon, {}, [](const std::string&) {
        return std::optional<std::vector<std::string>>{};
    });
    std::string text;
    for (int i = 0; i < 20; ++i) text += "The cat sat on the mat. ";
    for (auto _ : state) benchmark::DoNotOptimize(phonemizer.encode(text));
}
BENCHMARK(BM_PhonemizeFromLexicon)->Unit(benchmark::kMillisecond);

}  // namespace
