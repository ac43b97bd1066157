#include "speech/ITN/TextNormalizer.hpp"

#include <array>

#include "lexnorm.h"
#include "speech/ITN/CString.hpp"

namespace ostrel {

namespace {

using itn::take;

const std::array<std::string_view, 9>& ambiguousWords() {
    static const std::array<std::string_view, 9> words{"period", "dash", "colon", "pipe", "slash",
                                                       "dot",    "plus", "hash",  "percent"};
    return words;
}

bool isAmbiguous(std::string_view word) {
    std::string lowered(word);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (auto w : ambiguousWords())
        if (w == lowered) return true;
    return false;
}

std::vector<std::string_view> spaceWords(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// U+E000 + index as UTF-8; the private-use area holds this many code points.
constexpr std::size_t kPlaceholders = 6400;

std::string placeholder(std::size_t index) {
    char32_t cp = 0xE000 + static_cast<char32_t>(index);
    std::string out;
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    return out;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
}

bool isContentClass(platform::LexicalClass c) {
    using C = platform::LexicalClass;
    return c == C::Noun || c == C::Verb || c == C::Adjective || c == C::Adverb;
}

}  // namespace

TextNormalizer& TextNormalizer::shared() {
    static TextNormalizer instance;
    return instance;
}

TextNormalizer::TextNormalizer()
    : TextNormalizer([](std::string_view text) -> std::unique_ptr<platform::LexicalTagger> {
          return std::make_unique<platform::LexiconTagger>(text);
      }) {}

TextNormalizer::TextNormalizer(TaggerFactory makeTagger) : makeTagger_(std::move(makeTagger)) {}

std::string TextNormalizer::normalize(std::string_view text) const {
    std::string input(text);
    return take(lexnorm_normalize(input.c_str())).value_or(input);
}

std::string TextNormalizer::normalizeSentence(std::string_view text) const {
    return sentenceOrNull(text, 0).value_or(std::string(text));
}

std::string TextNormalizer::normalizeSentence(std::string_view text, std::uint32_t maxSpanTokens) const {
    return sentenceOrNull(text, maxSpanTokens).value_or(std::string(text));
}

std::optional<std::string> TextNormalizer::sentenceOrNull(std::string_view text, std::uint32_t maxSpanTokens) const {
    Masked masked = maskAmbiguousWords(text);
    auto out = take(lexnorm_normalize_sentence_with_options(masked.text.c_str(), 0, maxSpanTokens, 0));
    if (!out) return std::nullopt;
    for (const auto& [mark, word] : masked.restore) replaceAll(*out, mark, word);
    return out;
}

TextNormalizer::Masked TextNormalizer::maskAmbiguousWords(std::string_view text) const {
    const auto words = spaceWords(text);
    bool any = false;
    for (auto w : words) any = any || isAmbiguous(w);
    if (!any) return {std::string(text), {}};

    auto tagger = makeTagger_ ? makeTagger_(text) : nullptr;
    Masked out;
    std::size_t next = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
        std::string_view w = words[k];
        bool hide = false;
        if (isAmbiguous(w) && words.size() >= 2 && tagger && next < kPlaceholders) {
            std::size_t at = text.find(w);
            if (at != std::string_view::npos) {
                auto c = tagger->lexicalClass(at);
                hide = c && isContentClass(*c);
            }
        }
        if (k) out.text += ' ';
        if (hide) {
            std::string mark = placeholder(next++);
            out.text += mark;
            out.restore.emplace_back(std::move(mark), std::string(w));
        } else {
            out.text += w;
        }
    }
    return out;
}

void TextNormalizer::addRule(std::string_view spoken, std::string_view written) const {
    lexnorm_add_rule(std::string(spoken).c_str(), std::string(written).c_str());
}

bool TextNormalizer::removeRule(std::string_view spoken) const {
    return lexnorm_remove_rule(std::string(spoken).c_str()) != 0;
}

void TextNormalizer::clearRules() const { lexnorm_clear_rules(); }

std::int64_t TextNormalizer::ruleCount() const { return static_cast<std::int64_t>(lexnorm_rule_count()); }

std::optional<std::string> TextNormalizer::version() const {
    const char* v = lexnorm_version();
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

}  // namespace ostrel
