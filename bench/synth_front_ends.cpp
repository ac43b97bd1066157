// The CPU-side work of the LuxTTS and NeuTTS synthesisers: the prompt log-mel, the English front end,
// the top-k sampler over a full vocabulary and seeded noise.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "speech/TTS/LuxTts/G2p/LuxTtsG2p.hpp"
#include "speech/TTS/LuxTts/LuxTtsMelExtractor.hpp"
#include "speech/TTS/LuxTts/LuxTtsSynthesizer.hpp"
#include "speech/TTS/NeuTts/NeuTtsSynthesizer.hpp"

namespace {

void LuxTtsPromptMel5s(benchmark::State& state) {
    std::vector<float> audio(120000);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    const ostrel::LuxTtsMelExtractor mel;
    for (auto _ : state) benchmark::DoNotOptimize(mel.extract(audio));
}
BENCHMARK(LuxTtsPromptMel5s)->Unit(benchmark::kMillisecond);

void LuxTtsEnglishFrontEnd(benchmark::State& state) {
    const ostrel::LuxTtsG2p g2p;
    for (auto _ : state)
        benchmark::DoNotOptimize(g2p.phonemize("Dr. Smith read 21 books in 1984, didn't he? It cost $3.50."));
}
BENCHMARK(LuxTtsEnglishFrontEnd)->Unit(benchmark::kMicrosecond);

void LuxTtsNoiseFullFrames(benchmark::State& state) {
    for (auto _ : state) {
        ostrel::LuxTtsNoise noise(42);
        float sum = 0;
        for (int i = 0; i < 1024 * 100; ++i) sum += noise.gaussian();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(LuxTtsNoiseFullFrames)->Unit(benchmark::kMillisecond);

void NeuTtsTopKOverVocabulary(benchmark::State& state) {
    std::vector<float> logits(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < logits.size(); ++i) logits[i] = std::sin(static_cast<float>(i) * 0.37f) * 8.0f;
    ostrel::SplitMix64 rng{7};
    for (auto _ : state) benchmark::DoNotOptimize(ostrel::NeuTtsSynthesizer::sampleTopK(logits, 50, 1.0f, 3, rng));
}
BENCHMARK(NeuTtsTopKOverVocabulary)->Arg(217000)->Unit(benchmark::kMicrosecond);

}  // namespace
