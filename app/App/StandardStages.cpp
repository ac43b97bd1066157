// The application's cleanup stages as the pipeline calls them. Numbers come from the
// application's number rules; the other rule sets are bound here as they join the build,
// and until then pass the text through unchanged (words are rebuilt from the tokens).

#include "app/App/CleanupStages.hpp"
#include "app/Text/Numbers.hpp"

#include <algorithm>

namespace wendlow {

namespace {

constexpr const char* wordMark = "\u2581";

std::vector<PipelineWord> wordsFromTokens(const std::string& text, const std::vector<Transcript::Token>& tokens) {
    std::vector<PipelineWord> words;
    double lastEnd = 0;
    bool any = false;
    for (const auto& t : tokens) {
        std::string piece = t.token;
        const bool starts = piece.rfind(wordMark, 0) == 0 || words.empty();
        if (piece.rfind(wordMark, 0) == 0) piece.erase(0, std::char_traits<char>::length(wordMark));
        if (starts) {
            PipelineWord w;
            w.text = piece;
            w.gapBefore = any ? std::max(0.0, t.start - lastEnd) : std::max(0.0, t.start);
            w.confidence = t.confidence;
            words.push_back(std::move(w));
        } else {
            words.back().text += piece;
            words.back().confidence = std::min(words.back().confidence, t.confidence);
        }
        lastEnd = t.end;
        any = true;
    }
    std::erase_if(words, [](const PipelineWord& w) { return w.text.empty(); });
    if (words.empty() && !text.empty()) {
        std::size_t i = 0;
        while (i < text.size()) {
            const auto j = text.find(' ', i);
            const auto piece = text.substr(i, j == std::string::npos ? std::string::npos : j - i);
            if (!piece.empty()) words.push_back({piece, 0, 1.0f});
            if (j == std::string::npos) break;
            i = j + 1;
        }
    }
    return words;
}

std::string joined(const std::vector<PipelineWord>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i].text;
    return out;
}

}  // namespace

CleanupStages CleanupStages::standard() {
    CleanupStages s;
    const auto same = [](const std::string& t) { return t; };
    s.currentStyle = [] { return Style{}; };
    s.words = wordsFromTokens;
    s.packsCorrect = [](const Words& w, const std::vector<std::string>&) { return w; };
    s.paragraphs = [](const Words& w, double) { return joined(w); };
    s.clean = [](const std::string& t, const Style&) { return t; };
    s.commands = same;
    s.numbers = [](const std::string& t) { return Numbers::apply(t); };
    s.joinSpoken = same;
    s.joinStops = same;
    s.vocabulary = [](const std::vector<std::string>&, const std::string& t) { return t; };
    s.grammar = [](const std::string& t, const Style&) { return t; };
    s.finish = [](const Style&, const std::string& t) { return t; };
    s.signedText = same;
    s.fit = [](const std::string& t, const std::optional<std::string>&, const Style&) { return t; };
    return s;
}

}  // namespace wendlow
