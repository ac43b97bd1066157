// Spoken-to-written normalisation of dictated English: sentences per second over a
// 10,000-word input.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lexnorm.h"

namespace {

// Dictation-like sentences that exercise every rule of the sentence search.
const std::vector<std::string>& sentences() {
    static const std::vector<std::string> s = [] {
        const char* samples[] = {
            "i paid five dollars and fifty cents for the coffee this morning",
            "the meeting is at five thirty p m on the fifth of may twenty twenty",
            "we drove sixty miles per hour for about three point five hours",
            "send it to john dot smith at example dot com before the twenty first",
            "the doctor said the temperature was minus five degrees celsius",
            "my number is five five five one two three four and i am home",
            "she finished in the second place out of one hundred and twelve runners",
            "the first quarter of twenty twenty one was better than the nineties",
            "please open the window and close the door before you leave the house",
            "it grew by twenty five percent to two point five million dollars",
        };
        std::vector<std::string> out;
        std::size_t words = 0;
        while (words < 10000) {
            for (const char* t : samples) {
                out.emplace_back(t);
                std::size_t n = 1;
                for (const char* c = t; *c; ++c) n += *c == ' ';
                words += n;
                if (words >= 10000) break;
            }
        }
        return out;
    }();
    return s;
}

void BM_NormalizeSentences(benchmark::State& state) {
    const auto& input = sentences();
    for (auto _ : state) {
        for (const auto& s : input) {
            char* out = lexnorm_normalize_sentence(s.c_str());
            benchmark::DoNotOptimize(out);
            lexnorm_free_string(out);
        }
    }
    state.counters["sentences/s"] = benchmark::Counter(static_cast<double>(input.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["words/s"] = benchmark::Counter(10000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NormalizeSentences)->Unit(benchmark::kMillisecond);

// The same 10,000 words as one line without sentence breaks.
void BM_NormalizeOneLongLine(benchmark::State& state) {
    std::string line;
    for (const auto& s : sentences()) line += s + " ";
    for (auto _ : state) {
        char* out = lexnorm_normalize_sentence(line.c_str());
        benchmark::DoNotOptimize(out);
        lexnorm_free_string(out);
    }
    state.counters["words/s"] = benchmark::Counter(10000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NormalizeOneLongLine)->Unit(benchmark::kMillisecond);

// Rules in the store are looked up for every span.
void BM_NormalizeWithCustomRules(benchmark::State& state) {
    lexnorm_clear_rules();
    for (int k = 0; k < 50; ++k) lexnorm_add_rule(("brand name " + std::to_string(k)).c_str(), "Brand");
    const auto& input = sentences();
    for (auto _ : state) {
        for (const auto& s : input) {
            char* out = lexnorm_normalize_sentence(s.c_str());
            benchmark::DoNotOptimize(out);
            lexnorm_free_string(out);
        }
    }
    lexnorm_clear_rules();
    state.counters["sentences/s"] = benchmark::Counter(static_cast<double>(input.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NormalizeWithCustomRules)->Unit(benchmark::kMillisecond);

}  // namespace
