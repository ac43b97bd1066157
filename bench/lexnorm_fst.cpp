// The grammar normaliser: sentences per second through lexnorm_tn_fst, and the
// time to unpack each language's grammars.
#include "lexnorm.h"

#include "fst/Embedded.hpp"
#include "fst/Loader.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

const std::array<const char*, 6> kSentences = {
    "I have 12 apples.",
    "It costs $5.50 on 2024-01-05.",
    "Meet me at 9:05 am EST on January 5, 2024, in room 101.",
    "Call 555-123-4567 or write to john.doe@example.com before 5pm.",
    "The package weighs 2.5 kg and travels 1,200 km at 50% of the price.",
    "Nothing here needs a number, only words and a comma, and a full stop.",
};

void BM_TnFstSentences(benchmark::State& state) {
    lexnorm_free_string(lexnorm_tn_fst("warm up", "en"));  // grammars loaded outside the timing
    size_t k = 0;
    for (auto _ : state) {
        char* out = lexnorm_tn_fst(kSentences[k++ % kSentences.size()], "en");
        benchmark::DoNotOptimize(out);
        lexnorm_free_string(out);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["sentences_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TnFstSentences)->Unit(benchmark::kMicrosecond);

// One line of about 60 KB (the sentences above repeated): the search runs
// sentence by sentence, so time and memory grow linearly with the text.
void BM_TnFst60KbLine(benchmark::State& state) {
    std::string line;
    for (size_t k = 0; line.size() < 60000; ++k) {
        if (!line.empty()) line += ' ';
        line += kSentences[k % kSentences.size()];
    }
    lexnorm_free_string(lexnorm_tn_fst("warm up", "en"));
    for (auto _ : state) {
        char* out = lexnorm_tn_fst(line.c_str(), "en");
        benchmark::DoNotOptimize(out);
        lexnorm_free_string(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_TnFst60KbLine)->Unit(benchmark::kMillisecond);

// Unpacking the bundled grammars of one language, as its first call does.
void BM_LoadGrammars(benchmark::State& state) {
    static const std::array<const char*, 7> kLanguages = {"en", "de", "es", "fr", "hi", "ja", "zh"};
    const std::string lang = kLanguages[static_cast<size_t>(state.range(0))];
    state.SetLabel(lang);
    for (auto _ : state) {
        for (const char* role : {"_classify.fst", "_verbalize.fst", "_postprocess.fst"}) {
            const lexnorm::fst::EmbeddedGrammar* e = lexnorm::fst::findEmbedded(lang + role);
            if (e == nullptr) continue;
            lexnorm::fst::Grammar g = lexnorm::fst::load_gz(e->data, e->size);
            benchmark::DoNotOptimize(g.states.data());
        }
    }
}
BENCHMARK(BM_LoadGrammars)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
