// Written-to-spoken normalisation throughput: sentences per second through the
// C interface, for prose with no expressions and for mixed sentences.

#include "lexnorm.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

constexpr std::array<const char*, 8> kMixed = {
    "I paid $5.25 for 3 apples on January 5, 2024 at 9:05 am.",
    "Call 555-123-4567 or write to john.smith@example.com today!",
    "He lives at 123 Main St, Springfield, IL 62701.",
    "Read Chapter IV before the 2nd test on 12/25/2024.",
    "It weighs 2.5 kg, runs at 60 km/h and costs \u20AC3.",
    "Visit https://example.com/docs or www.example.com/index.html for more.",
    "The B-52 flew in the 1990s; Henry VIII ruled 1509-1547.",
    "Mix 1/2 cup with 3/4 cup, then heat to 180 \u00B0C for 20 min.",
};

constexpr std::array<const char*, 4> kPlain = {
    "The quick brown fox jumps over the lazy dog and runs away into the woods.",
    "She said that she would come back later, after the meeting had ended.",
    "We did it together, and then we went home to rest for the evening.",
    "Nothing in this sentence needs to be spoken differently from how it reads.",
};

template <std::size_t N>
void run(benchmark::State& state, const std::array<const char*, N>& sentences) {
    std::size_t done = 0;
    for (auto _ : state) {
        for (const char* s : sentences) {
            char* out = lexnorm_tn_normalize_sentence(s);
            benchmark::DoNotOptimize(out);
            lexnorm_free_string(out);
        }
        done += N;
    }
    state.counters["sentences/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}

void BM_TnSentenceMixed(benchmark::State& state) { run(state, kMixed); }
void BM_TnSentencePlain(benchmark::State& state) { run(state, kPlain); }

void BM_TnExpression(benchmark::State& state) {
    constexpr std::array<const char*, 6> kExpressions = {"$1,234.56", "January 5, 2024", "10:30 EST",
                                                         "5 sq km", "+1 (555) 123-4567", "Chapter IV"};
    std::size_t done = 0;
    for (auto _ : state) {
        for (const char* s : kExpressions) {
            char* out = lexnorm_tn_normalize(s);
            benchmark::DoNotOptimize(out);
            lexnorm_free_string(out);
        }
        done += kExpressions.size();
    }
    state.counters["expressions/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_TnSentenceMixed);
BENCHMARK(BM_TnSentencePlain);
BENCHMARK(BM_TnExpression);
