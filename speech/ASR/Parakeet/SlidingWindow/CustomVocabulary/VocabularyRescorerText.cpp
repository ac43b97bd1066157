// The rescorer's string work: normalisation, similarity, capitalisation, term forms, words
// rebuilt from tokens and their byte ranges in the transcript.
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyRescorer.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyText.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel {

namespace vt = vocabularytext;
using IndexRange = VocabularyRescorer::IndexRange;

namespace {

const std::string wordMark = "\u2581";

std::string upper(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool isUppercaseCharacter(const std::string& c) { return upper(c) == c && StringUtils::lowercased(c) != c; }
bool isLowercaseCharacter(const std::string& c) { return StringUtils::lowercased(c) == c && upper(c) != c; }

bool isLetterOrDigit(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool holdsLetterOrDigit(const std::string& text) {
    const auto points = vt::decode(text).value_or(std::u32string());
    for (const char32_t c : points)
        if (isLetterOrDigit(c)) return true;
    return false;
}

const std::set<std::string>& leadingQuotationWrappers() {
    static const std::set<std::string> s{"\"", "\u201C", "\u00AB", "\u2039", "\u300C", "\u300E"};
    return s;
}
const std::set<std::string>& trailingQuotationWrappers() {
    static const std::set<std::string> s{"\"", "\u201D", "\u00BB", "\u203A", "\u300D", "\u300F"};
    return s;
}
const std::set<std::string>& trailingSentencePunctuation() {
    static const std::set<std::string> s{".", ",", ";", "\u2026", "\u3002", "\u3001", "\uFF1B"};
    return s;
}
const std::set<std::string>& technicalPunctuation() {
    static const std::set<std::string> s{"#", ".", "@", "%", "&", "*", "/", "\\", "_", "-", "`", "'", "\u2019", "^"};
    return s;
}

bool isSafeLexicalBoundary(const std::string& c) {
    const auto points = vt::decode(c).value_or(std::u32string());
    if (points.empty()) return false;
    const auto first = static_cast<UChar32>(points[0]);
    if (u_hasBinaryProperty(first, UCHAR_ALPHABETIC) || u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE)
        return true;
    if (technicalPunctuation().count(c)) return true;
    bool symbol = false;
    for (const char32_t p : points) {
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(p));
        if (mask & (U_GC_SM_MASK | U_GC_SC_MASK)) symbol = true;
        else if (!(mask & U_GC_M_MASK)) return false;
    }
    return symbol;
}

// Byte range of the placed word [start, end) trimmed of wrapping quotes and sentence punctuation.
std::optional<IndexRange> lexicalUTF8Range(std::size_t start, std::size_t end, const std::string& text) {
    auto characters = vt::graphemes(text.substr(start, end - start));
    std::size_t first = 0, last = characters.size();
    std::size_t from = start, to = end;
    while (first < last && leadingQuotationWrappers().count(characters[first])) from += characters[first++].size();
    if (first == last) return std::nullopt;
    while (first < last && (trailingQuotationWrappers().count(characters[last - 1]) ||
                            trailingSentencePunctuation().count(characters[last - 1]))) {
        if (last - 1 == first) return std::nullopt;
        to -= characters[--last].size();
    }
    if (!isSafeLexicalBoundary(characters[first]) || !isSafeLexicalBoundary(characters[last - 1])) return std::nullopt;
    return IndexRange{static_cast<int>(from), static_cast<int>(to)};
}

std::size_t nextCodePoint(const std::string& text, std::size_t at) {
    std::size_t i = at + 1;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    return i;
}

// Depth-first placement of words[k...] from byte `from`; stops once two complete placements exist.
void place(const std::string& text, const std::vector<std::string>& words, std::size_t k, std::size_t from,
           std::vector<std::size_t>& starts, std::vector<std::vector<std::size_t>>& found) {
    if (found.size() >= 2) return;
    if (k == words.size()) {
        if (!holdsLetterOrDigit(text.substr(from))) found.push_back(starts);
        return;
    }
    for (std::size_t at = text.find(words[k], from); at != std::string::npos && found.size() < 2;
         at = text.find(words[k], nextCodePoint(text, at))) {
        if (holdsLetterOrDigit(text.substr(from, at - from))) break;  // later occurrences only add more between
        starts.push_back(at);
        place(text, words, k + 1, at + words[k].size(), starts, found);
        starts.pop_back();
    }
}

}  // namespace

bool isWordBoundary(const std::string& token) {
    return token.rfind(wordMark, 0) == 0 || (!token.empty() && token[0] == ' ');
}

std::string stripWordBoundaryPrefix(const std::string& token) {
    if (token.rfind(wordMark, 0) == 0) return token.substr(wordMark.size());
    if (!token.empty() && token[0] == ' ') return token.substr(1);
    return token;
}

std::string VocabularyRescorer::normalizeForSimilarity(const std::string& text) {
    const auto points = vt::decode(StringUtils::lowercased(text)).value_or(std::u32string());
    std::u32string out;
    bool lastWasBlank = false;
    for (const char32_t c : points) {
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
        if ((mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) || c == U'\'' || c == U'-') {
            out.push_back(c);
            lastWasBlank = false;
        } else if (c == U'\t' || c == U'\n' || c == U' ') {
            if (!out.empty() && !lastWasBlank) {
                out.push_back(U' ');
                lastWasBlank = true;
            }
        }
    }
    return vt::encode(vt::trim(out, vt::isSeparatorOrNewline));
}

float VocabularyRescorer::stringSimilarity(const std::string& a, const std::string& b) {
    const auto x = StringUtils::characters(StringUtils::lowercased(a));
    const auto y = StringUtils::characters(StringUtils::lowercased(b));
    const std::size_t m = std::max(x.size(), y.size());
    if (m == 0) return 1.0f;
    const int d = StringUtils::levenshteinDistance(x, y);
    return 1.0f - static_cast<float>(d) / static_cast<float>(m);
}

std::string VocabularyRescorer::preserveCapitalization(const std::string& original, const std::string& replacement) {
    if (original.empty() || replacement.empty()) return replacement;
    const auto o = vt::graphemes(original);
    const auto r = vt::graphemes(replacement);
    if (o.empty() || r.empty() || !isUppercaseCharacter(o[0]) || !isLowercaseCharacter(r[0])) return replacement;
    return upper(r[0]) + replacement.substr(r[0].size());
}

std::vector<VocabularyRescorer::NormalizedForm> VocabularyRescorer::normalizedForms(
    const std::string& canonicalTerm, const std::vector<std::string>& aliases) {
    std::vector<std::pair<std::string, std::optional<std::string>>> candidates{{canonicalTerm, std::nullopt}};
    for (const auto& alias : aliases) candidates.emplace_back(alias, alias);
    std::vector<NormalizedForm> forms;
    std::set<std::string> seen;
    for (const auto& [text, alias] : candidates) {
        const std::string normalized = normalizeForSimilarity(text);
        if (normalized.empty() || !seen.insert(normalized).second) continue;
        int words = 0;
        for (std::size_t i = 0; i < normalized.size();) {
            const auto blank = normalized.find(' ', i);
            const auto end = blank == std::string::npos ? normalized.size() : blank;
            if (end > i) ++words;
            i = end + 1;
        }
        forms.push_back({normalized, words, alias});
    }
    return forms;
}

std::vector<VocabularyRescorer::NormalizedForm> VocabularyRescorer::buildNormalizedForms(
    const CustomVocabularyTerm& term) const {
    std::vector<std::string> aliases;
    for (const auto& t : vocabulary_.terms)
        if (t.textLowercased == term.textLowercased && t.aliases) aliases.insert(aliases.end(), t.aliases->begin(), t.aliases->end());
    if (term.aliases) aliases.insert(aliases.end(), term.aliases->begin(), term.aliases->end());
    return normalizedForms(term.text, aliases);
}

std::set<std::string> VocabularyRescorer::buildVocabularyNormalizedSet() const {
    std::set<std::string> out;
    auto add = [&](const std::string& text) {
        auto n = normalizeForSimilarity(text);
        if (!n.empty()) out.insert(std::move(n));
    };
    for (const auto& t : vocabulary_.terms) {
        add(t.text);
        if (t.aliases)
            for (const auto& a : *t.aliases) add(a);
    }
    return out;
}

std::vector<VocabularyRescorer::WordTiming> VocabularyRescorer::buildWordTimings(const std::vector<TokenTiming>& tokens) {
    std::vector<WordTiming> words;
    std::string current;
    double start = 0, end = 0;
    int firstIndex = 0, lastIndex = 0;
    bool contiguous = true, skipped = false;
    auto finish = [&] {
        const std::string trimmed =
            vt::encode(vt::trim(vt::decode(current).value_or(std::u32string()), vt::isWhitespaceOrTab));
        if (!trimmed.empty())
            words.push_back({trimmed, start, end,
                             contiguous ? std::optional<IndexRange>(IndexRange{firstIndex, lastIndex + 1}) : std::nullopt});
    };
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const TokenTiming& token = tokens[k];
        if (token.token.empty() || token.token == "<blank>" || token.token == "<pad>") {
            skipped = true;
            continue;
        }
        if (!isWordBoundary(token.token) && !current.empty()) {
            current += token.token;
            end = token.endTime;
            if (skipped) contiguous = false;
            lastIndex = static_cast<int>(k);
        } else {
            finish();
            current = stripWordBoundaryPrefix(token.token);
            start = token.startTime;
            end = token.endTime;
            firstIndex = lastIndex = static_cast<int>(k);
            contiguous = true;
        }
        skipped = false;
    }
    finish();
    return words;
}

std::vector<std::optional<IndexRange>> VocabularyRescorer::alignBaseWordsToUTF8Ranges(
    const std::string& baseText, const std::vector<std::string>& baseWords) {
    if (baseWords.empty()) return {};
    std::vector<std::optional<IndexRange>> none(baseWords.size());
    for (const auto& w : baseWords)
        if (w.empty()) return none;
    std::vector<std::size_t> starts;
    std::vector<std::vector<std::size_t>> found;
    place(baseText, baseWords, 0, 0, starts, found);
    if (found.size() != 1) return none;
    std::vector<std::optional<IndexRange>> out;
    for (std::size_t k = 0; k < baseWords.size(); ++k)
        out.push_back(lexicalUTF8Range(found[0][k], found[0][k] + baseWords[k].size(), baseText));
    return out;
}

std::optional<std::string> VocabularyRescorer::substring(const std::string& text, IndexRange r) {
    if (r.lower < 0 || r.upper < r.lower || static_cast<std::size_t>(r.upper) > text.size()) return std::nullopt;
    auto onBoundary = [&](int at) {
        return static_cast<std::size_t>(at) == text.size() ||
               (static_cast<unsigned char>(text[static_cast<std::size_t>(at)]) & 0xC0) != 0x80;
    };
    if (!onBoundary(r.lower) || !onBoundary(r.upper)) return std::nullopt;
    return text.substr(static_cast<std::size_t>(r.lower), static_cast<std::size_t>(r.upper - r.lower));
}

}  // namespace ostrel
