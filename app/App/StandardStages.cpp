// The application's cleanup stages as the pipeline calls them: each one is the rule set of
// app/Text that does that step, with the words carried across as the pipeline's own type.

#include "app/App/CleanupStages.hpp"
#include "app/Text/Cleaner.hpp"
#include "app/Text/Grammar.hpp"
#include "app/Text/Numbers.hpp"
#include "app/Text/Packs.hpp"
#include "app/Text/Spoken.hpp"
#include "app/Text/Structure.hpp"
#include "app/Text/Vocabulary.hpp"

namespace wendlow {

namespace {

std::vector<Structure::Word> toStructure(const std::vector<PipelineWord>& words) {
    std::vector<Structure::Word> out;
    out.reserve(words.size());
    for (const auto& w : words) out.push_back({w.text, w.gapBefore, w.confidence});
    return out;
}

std::vector<PipelineWord> toPipeline(const std::vector<Structure::Word>& words) {
    std::vector<PipelineWord> out;
    out.reserve(words.size());
    for (const auto& w : words) out.push_back({w.text, w.gapBefore, w.confidence});
    return out;
}

}  // namespace

CleanupStages CleanupStages::standard() {
    CleanupStages s;
    s.currentStyle = [] { return Style::current(); };
    s.words = [](const std::string& text, const std::vector<Transcript::Token>& tokens) {
        return toPipeline(Structure::words(text, tokens));
    };
    s.packsCorrect = [](const Words& w, const std::vector<std::string>& dictionary) {
        return toPipeline(Packs::correct(toStructure(w), dictionary));
    };
    s.paragraphs = [](const Words& w, double pause) { return Structure::paragraphs(toStructure(w), pause); };
    s.clean = [](const std::string& t, const Style& style) { return Cleaner::clean(t, style); };
    s.commands = [](const std::string& t) { return Structure::commands(t); };
    s.numbers = [](const std::string& t) { return Numbers::apply(t); };
    s.joinSpoken = [](const std::string& t) { return Spoken::joinSpoken(t); };
    s.joinStops = [](const std::string& t) { return Spoken::joinStops(t); };
    s.vocabulary = [](const std::vector<std::string>& terms, const std::string& t) {
        return Vocabulary::apply(terms, t);
    };
    s.grammar = [](const std::string& t, const Style& style) { return Grammar::apply(t, style); };
    s.finish = [](const Style& style, const std::string& t) { return style.finish(t); };
    s.signedText = [](const std::string& t) { return Style::signedText(t); };
    s.fit = [](const std::string& t, const std::optional<std::string>& before, const Style& style) {
        return Cleaner::fit(t, Cleaner::Context{before}, style);
    };
    return s;
}

}  // namespace wendlow
