// The grammar normaliser: sentences per second through lexnorm_tn_fst, and the
// time to unpack the English grammars.
#include "lexnorm.h"

#include "fst/Embedded.hpp"
#include "fst/Loader.hpp"

#include <benchmark/benchmark.h>

#include <array>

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

void BM_LoadEnglishGrammars(benchmark::State& state) {
    for (auto _ : state) {
        for (const char* name : {"en_classify.fst", "en_verbalize.fst", "en_postprocess.fst"}) {
            const lexnorm::fst::EmbeddedGrammar* e = lexnorm::fst::findEmbedded(name);
            lexnorm::fst::Grammar g = lexnorm::fst::load_gz(e->data, e->size);
            benchmark::DoNotOptimize(g.states.data());
        }
    }
}
BENCHMARK(BM_LoadEnglishGrammars)->Unit(benchmark::kMillisecond);

}  // namespace
