#include "speech/ITN/TextNormalizer.hpp"

#include "lexnorm.h"
#include "speech/ITN/CString.hpp"
#include "speech/ITN/SymbolWords.hpp"

namespace ostrel {

namespace {

using itn::take;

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
    return itn::byPieces(text, [](std::string_view piece) {
        return take(lexnorm_normalize(std::string(piece).c_str()));
    });
}

std::string TextNormalizer::normalizeSentence(std::string_view text) const {
    return sentenceOrNull(text, 0).value_or(std::string(text));
}

std::string TextNormalizer::normalizeSentence(std::string_view text, std::uint32_t maxSpanTokens) const {
    return sentenceOrNull(text, maxSpanTokens).value_or(std::string(text));
}

std::optional<std::string> TextNormalizer::sentenceOrNull(std::string_view text, std::uint32_t maxSpanTokens) const {
    // A NUL would end the text the interface reads, and all after it would be lost.
    if (text.find('\0') != std::string_view::npos)
        return itn::byPieces(text, [&](std::string_view piece) { return sentenceOrNull(piece, maxSpanTokens); });
    Masked masked = maskAmbiguousWords(text);
    auto out = take(lexnorm_normalize_sentence_with_options(masked.text.c_str(), 0, maxSpanTokens, 0));
    if (!out) return std::nullopt;
    for (const auto& [mark, word] : masked.restore) replaceAll(*out, mark, word);
    return out;
}

TextNormalizer::Masked TextNormalizer::maskAmbiguousWords(std::string_view text) const {
    const auto words = itn::spaceWords(text);
    bool any = false;
    for (const auto& w : words) any = any || itn::opensSymbolWord(w.text);
    if (!any) return {std::string(text), {}};

    auto tagger = makeTagger_ ? makeTagger_(text) : nullptr;
    std::vector<bool> hide(words.size(), false);
    if (tagger && words.size() >= 2) {
        // Each symbol word is decided where it stands, not where its text first occurs.
        std::size_t hidden = 0;
        for (const auto& s : itn::symbolWords(words, *tagger))
            if (!s.spokenAsMark && hidden < kPlaceholders) hide[s.first] = true, ++hidden;
    }
    Masked out;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (k) out.text += ' ';
        if (hide[k]) {
            std::string mark = placeholder(out.restore.size());
            out.text += mark;
            out.restore.emplace_back(std::move(mark), std::string(words[k].text));
        } else {
            out.text += words[k].text;
        }
    }
    return out;
}

bool TextNormalizer::speaksClauseMark(std::string_view text) const {
    const auto words = itn::spaceWords(text);
    bool any = false;
    for (const auto& w : words) any = any || itn::opensSymbolWord(w.text);
    if (!any) return false;
    auto tagger = makeTagger_ ? makeTagger_(text) : nullptr;
    if (!tagger) return false;
    for (const auto& s : itn::symbolWords(words, *tagger))
        if (s.clauseMark && s.spokenAsMark) return true;
    return false;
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
