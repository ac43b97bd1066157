// The speech library's normaliser over lexnorm's C interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/LexicalTagger.hpp"

namespace ostrel {

// Converts strings to and from the C interface, releases every returned string and
// falls back to the input where the interface answers NULL. The sentence members
// first hide symbol words ("period", "comma", "dash", ...) that are used as ordinary
// words where they stand (see SymbolWords.hpp), so "a period of time" keeps its word.
// Holds no mutable state: every member may run on any thread at once.
class TextNormalizer {
public:
    // Makes the tagger for one text; the text outlives the tagger.
    using TaggerFactory = std::function<std::unique_ptr<platform::LexicalTagger>(std::string_view text)>;

    static TextNormalizer& shared();

    // The default uses the platform's word-class lexicon.
    TextNormalizer();
    explicit TextNormalizer(TaggerFactory makeTagger);

    const bool isNativeAvailable = true;
    const bool isTnAvailable = true;

    std::string normalize(std::string_view text) const;
    std::string normalizeSentence(std::string_view text) const;
    std::string normalizeSentence(std::string_view text, std::uint32_t maxSpanTokens) const;

    // A recognition result with its text normalised as by normalizeSentence. When
    // the text changes, the new result carries no performance metrics; the token
    // timings are kept as they were.
    template <class Result>
        requires requires(Result r) {
            r.text;
            r.performanceMetrics.reset();
        }
    Result normalize(const Result& result) const {
        auto text = sentenceOrNull(result.text, 0);
        if (!text || *text == result.text) return result;
        Result out = result;
        out.text = std::move(*text);
        out.performanceMetrics.reset();
        return out;
    }

    // Whether the text holds a sentence or clause mark spoken as a command ("call me
    // period", "dear sam comma", "open parenthesis"), which the sentence members write as
    // the mark; "a comma", "the period of" are words.
    bool speaksClauseMark(std::string_view text) const;

    std::string tnNormalize(std::string_view text) const;
    std::string tnNormalizeSentence(std::string_view text) const;

    void addRule(std::string_view spoken, std::string_view written) const;
    bool removeRule(std::string_view spoken) const;
    void clearRules() const;
    std::int64_t ruleCount() const;
    std::optional<std::string> version() const;

private:
    struct Masked {
        std::string text;
        std::vector<std::pair<std::string, std::string>> restore;  // (placeholder, word)
    };

    Masked maskAmbiguousWords(std::string_view text) const;
    // The restored sentence result, or nothing when the interface answered NULL.
    std::optional<std::string> sentenceOrNull(std::string_view text, std::uint32_t maxSpanTokens) const;

    TaggerFactory makeTagger_;
};

}  // namespace ostrel
