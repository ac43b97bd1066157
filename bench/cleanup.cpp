// The whole cleanup of one 600-word dictation, from recogniser tokens to the text that is
// typed: it runs between key-up and insertion and must add no noticeable delay.

#include "app/Text/Cleanup.hpp"
#include "app/Text/English.hpp"
#include "app/Text/Packs.hpp"

#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace wendlow;

const char* const sentences[] = {
    "um so the the launch is, like, next week and we should be ready.",
    "email anna at example dot com about the real time update.",
    "i met jay son today and he uses cooper netties for the on device work.",
    "is it ready for the follow up meeting with the team.",
    "we need three things, milk, eggs and bread.",
    "you know we went to the sto we went to the store yesterday.",
    "the new build runs on post gress and git hub actions.",
    "can you send the notes to the whole team before friday.",
    "i think i think the plan works but the budget is tight.",
    "visit example. com for the full pricing and the docs.",
};

// Dictation full of what the normaliser reads: numbers, times, money, spoken marks,
// addresses and titles.
const char* const numberSentences[] = {
    "meet me at ten thirty and bring twenty five dollars and fifty cents question mark",
    "take two a day for the next five days comma then stop period",
    "we spent two hundred and then we left at quarter past nine.",
    "he was born in nineteen eighty four and moved to example dot com in twenty twenty.",
    "send it to john dot smith at example dot com before five.",
    "the doctors saw twelve patients and Doctor Jones saw three hundred and five.",
    "at this point two people left and at that point three more came.",
    "open twenty four seven comma she misses two trains a week.",
};

Transcript dictation(int words, const char* const* from = sentences, std::size_t count = std::size(sentences)) {
    Transcript t;
    double at = 0.2;
    int n = 0;
    for (int s = 0; n < words; ++s) {
        const std::string sentence = from[s % count];
        size_t i = 0;
        while (i < sentence.size() && n < words) {
            const size_t j = sentence.find(' ', i);
            const std::string word = sentence.substr(i, j == std::string::npos ? std::string::npos : j - i);
            const float confidence = (n % 7 == 3) ? 0.6f : 0.95f;
            t.tokens.push_back({"\u2581" + word, at, at + 0.25, confidence});
            t.text += (t.text.empty() ? "" : " ") + word;
            at += (word.back() == '.') ? 1.3 : 0.3;
            ++n;
            if (j == std::string::npos) break;
            i = j + 1;
        }
    }
    return t;
}

void BM_Cleanup600Words(benchmark::State& state) {
    const Transcript t = dictation(600);
    const std::vector<std::string> dictionary{"Jason",     "Kubernetes", "Wendlow",  "Siobhan Okafor", "PostgreSQL",
                                              "GitHub",    "Anna Berg",  "tavloo.io", "Studio Nine",   "Okta",
                                              "Figma",     "Notion",     "Zentrix",  "Marisol Vega",   "Q3 roadmap",
                                              "TypeScript", "Vercel",    "Grafana",  "Helsinki",       "Raspberry Pi"};
    Packs::Index::install(Packs::Index::build({"developer-tools", "internet-slang"}, Packs::Locations::standard()));
    Cleanup::Settings settings;
    settings.packs = true;
    Cleaner::Context context{std::string("Notes from today:\n")};
    (void)English::isWord("warm");  // the word list is loaded ahead of dictations
    benchmark::DoNotOptimize(Cleanup::run(t, settings, context, dictionary));
    for (auto _ : state) benchmark::DoNotOptimize(Cleanup::run(t, settings, context, dictionary));
}
BENCHMARK(BM_Cleanup600Words)->Unit(benchmark::kMillisecond);

// The same length of dictation where most lines go through the normaliser.
void BM_Cleanup600WordsOfNumbersAndMarks(benchmark::State& state) {
    const Transcript t = dictation(600, numberSentences, std::size(numberSentences));
    const std::vector<std::string> dictionary{"Kate", "Jason", "Kubernetes", "Wendlow", "Anna Berg"};
    Cleanup::Settings settings;
    Cleaner::Context context{std::string("Notes from today:\n")};
    (void)English::isWord("warm");
    benchmark::DoNotOptimize(Cleanup::run(t, settings, context, dictionary));
    for (auto _ : state) benchmark::DoNotOptimize(Cleanup::run(t, settings, context, dictionary));
}
BENCHMARK(BM_Cleanup600WordsOfNumbersAndMarks)->Unit(benchmark::kMillisecond);

}  // namespace

#include "app/Text/Grammar.hpp"
#include "app/Text/Numbers.hpp"
#include "app/Text/Spoken.hpp"
#include "app/Text/Structure.hpp"
#include "app/Text/Vocabulary.hpp"

namespace {

// The stages one by one on the text each receives, to see where the time goes.
struct Stages {
    std::vector<Structure::Word> words;
    std::string joined, cleaned, commanded, spoken, vocab;
    std::vector<std::string> dictionary{"Jason", "Kubernetes", "Wendlow", "Siobhan Okafor", "PostgreSQL",
                                        "GitHub", "Anna Berg", "tavloo.io", "Studio Nine", "Okta"};
    Stages() {
        const Transcript t = dictation(600);
        words = Structure::words(t.text, t.tokens);
        joined = Structure::paragraphs(words, 1.0);
        cleaned = Cleaner::clean(joined, Style{});
        commanded = Structure::commands(cleaned);
        spoken = Spoken::joinStops(Spoken::joinSpoken(commanded));
        vocab = Vocabulary::apply(dictionary, spoken);
    }
    static const Stages& get() {
        static const Stages s;
        return s;
    }
};

void BM_StageWords(benchmark::State& state) {
    const Transcript t = dictation(600);
    for (auto _ : state) benchmark::DoNotOptimize(Structure::paragraphs(Structure::words(t.text, t.tokens), 1.0));
}
void BM_StageFillers(benchmark::State& state) {
    const auto& s = Stages::get();
    for (auto _ : state) benchmark::DoNotOptimize(Cleaner::clean(s.joined, Style{}));
}
void BM_StageCommands(benchmark::State& state) {
    const auto& s = Stages::get();
    for (auto _ : state) benchmark::DoNotOptimize(Structure::commands(s.cleaned));
}
void BM_StageAddresses(benchmark::State& state) {
    const auto& s = Stages::get();
    for (auto _ : state) benchmark::DoNotOptimize(Spoken::joinStops(Spoken::joinSpoken(s.commanded)));
}
void BM_StageDictionary(benchmark::State& state) {
    const auto& s = Stages::get();
    for (auto _ : state) benchmark::DoNotOptimize(Vocabulary::apply(s.dictionary, s.spoken));
}
void BM_StageGrammar(benchmark::State& state) {
    const auto& s = Stages::get();
    for (auto _ : state) benchmark::DoNotOptimize(Grammar::apply(s.vocab, Style{}));
}
void BM_StageNumbers(benchmark::State& state) {
    const auto& s = Stages::get();
    for (auto _ : state) benchmark::DoNotOptimize(Numbers::apply(s.commanded));
}
// Numbers as digits on the dictation full of numbers, times, money and spoken marks.
void BM_StageNumbersOfNumbersAndMarks(benchmark::State& state) {
    const Transcript t = dictation(600, numberSentences, std::size(numberSentences));
    const std::string text =
        Structure::commands(Cleaner::clean(Structure::paragraphs(Structure::words(t.text, t.tokens), 1.0), Style{}));
    for (auto _ : state) benchmark::DoNotOptimize(Numbers::apply(text));
}
BENCHMARK(BM_StageWords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageNumbers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageNumbersOfNumbersAndMarks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageFillers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageCommands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageAddresses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageDictionary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageGrammar)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "platform/LexicalTagger.hpp"

namespace {

// The word classes of one sentence with two symbol words, as the normaliser asks for them
// before it hides the ones used as words: the tagger is made for each such line.
void BM_TagSentenceWithSymbolWords(benchmark::State& state) {
    const std::string text = "the grace period ends today so we need to call the bank period";
    for (auto _ : state) {
        platform::LexiconTagger tagger(text);
        benchmark::DoNotOptimize(tagger.lexicalClass(10));
    }
}
BENCHMARK(BM_TagSentenceWithSymbolWords)->Unit(benchmark::kMicrosecond);

}  // namespace
