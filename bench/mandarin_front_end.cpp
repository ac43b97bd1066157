// The Mandarin front end's own work on generated tables: segmentation, sandhi and encoding of a
// paragraph, and HMM segmentation of one long run.

#include <benchmark/benchmark.h>

#include <random>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinG2P.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"

namespace {

using namespace ostrel;

const std::vector<std::string> kSyllables = {"zhōng", "guó", "rén", "hǎo", "shì", "jiè", "nǐ", "wǒ", "de", "bù",
                                             "yī", "xué", "huà", "lǜ", "jūn", "liú", "guì", "ér"};

char32_t hanzi(int i) { return static_cast<char32_t>(0x4E00 + i); }

MandarinPinyinDict dictionary() {
    std::mt19937 random(7);
    MandarinPinyinDict::Singles singles;
    for (int i = 0; i < 4000; ++i) {
        MandarinPinyinDict::Readings r{kSyllables[random() % kSyllables.size()]};
        if (i % 9 == 0) r.push_back(kSyllables[random() % kSyllables.size()]);
        singles[static_cast<std::uint32_t>(hanzi(i))] = r;
    }
    MandarinPinyinDict::Phrases phrases;
    for (int i = 0; i < 20000; ++i) {
        const int length = 2 + static_cast<int>(random() % 3);
        std::string key;
        MandarinPinyinDict::Readings r;
        for (int k = 0; k < length; ++k) {
            key += mandarin_text::utf8(hanzi(static_cast<int>(random() % 4000)));
            r.push_back(kSyllables[random() % kSyllables.size()]);
        }
        phrases[key] = r;
    }
    return MandarinPinyinDict(std::move(phrases), std::move(singles));
}

std::shared_ptr<const MandarinJiebaHmm> segmenter() {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> score(-12.0, -0.5);
    MandarinJiebaHmmTables::Emission emit;
    for (int i = 0; i < 4000; ++i) emit[mandarin_text::utf8(hanzi(i))] = {score(random), score(random), score(random), score(random)};
    const double no = -3.14e38;
    return std::make_shared<const MandarinJiebaHmm>(MandarinJiebaHmmTables(
        {-0.26, no, no, -1.46}, {{no, -0.92, -0.51, no}, {no, -1.26, -0.33, no}, {-0.59, no, no, -0.81}, {-0.72, no, no, -0.67}},
        std::move(emit)));
}

std::string paragraph(int characters) {
    std::mt19937 random(3);
    std::string text;
    for (int i = 0; i < characters; ++i) {
        text += mandarin_text::utf8(hanzi(static_cast<int>(random() % 4000)));
        if (i % 17 == 16) text += "，";
    }
    return text + "。";
}

void BM_MandarinPhonemizeParagraph(benchmark::State& state) {
    const MandarinG2P g2p(dictionary(), segmenter(), nullptr);
    const std::string text = paragraph(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(g2p.phonemize(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MandarinPhonemizeParagraph)->Arg(100)->Arg(400);

void BM_JiebaHmmSegmentRun(benchmark::State& state) {
    const auto hmm = segmenter();
    std::string run;
    for (int i = 0; i < state.range(0); ++i) run += mandarin_text::utf8(hanzi(i * 37 % 4000));
    for (auto _ : state) benchmark::DoNotOptimize(hmm->segment(run));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JiebaHmmSegmentRun)->Arg(16)->Arg(256);

}  // namespace
