#include "speech/ITN/SymbolWords.hpp"

#include <optional>
#include <string>

namespace ostrel::itn {

namespace {

using C = platform::LexicalClass;

struct Entry {
    std::string_view first;
    std::string_view second;  // empty for a one-word name
    bool clauseMark;
    bool markAfterNumber;  // "at ten period" ends the clause; "two plus two" keeps its word
    bool list = false;     // parts a list ("eggs comma milk")
};

// The names the normaliser writes as marks that are also ordinary English words.
constexpr Entry kEntries[] = {
    {"period", "", true, true},
    {"comma", "", true, true, true},
    {"semicolon", "", true, true},
    {"ellipsis", "", true, true},
    {"colon", "", true, false},
    {"question", "mark", true, true},
    {"exclamation", "point", true, true},
    {"exclamation", "mark", true, true},
    {"open", "parenthesis", true, true},
    {"close", "parenthesis", true, true},
    {"left", "parenthesis", true, true},
    {"right", "parenthesis", true, true},
    {"open", "bracket", true, true},
    {"close", "bracket", true, true},
    {"left", "bracket", true, true},
    {"right", "bracket", true, true},
    {"dash", "", false, false},
    {"hyphen", "", false, false},
    {"slash", "", false, false},
    {"dot", "", false, false},
    {"plus", "", false, false},
    {"hash", "", false, false},
    {"pipe", "", false, false},
    {"percent", "", false, false},
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isMarkByte(char c) {
    return c == '.' || c == ',' || c == '!' || c == '?' || c == ';' || c == ':' || c == ')' || c == ']' ||
           c == '(' || c == '[' || c == '"';
}

// A piece that ends in a mark ends its clause: the next word has no neighbour on its left.
bool endsClause(const Piece& p) { return isMarkByte(p.text.back()); }

// The piece's word without the marks around it.
std::string_view core(const Piece& p, std::size_t& offset) {
    std::size_t a = 0, b = p.text.size();
    while (a < b && isMarkByte(p.text[a])) ++a;
    while (b > a && isMarkByte(p.text[b - 1])) --b;
    offset = p.offset + a;
    return p.text.substr(a, b - a);
}

// An auxiliary verb after a noun makes it a subject: "the trial period is thirty days".
bool isAuxiliary(const std::string& w) {
    static const std::string_view auxiliaries[] = {"is", "are", "was", "were", "has", "had", "will", "would", "can",
                                                   "could", "may", "might", "must", "shall", "should", "does", "did"};
    for (auto a : auxiliaries)
        if (w == a) return true;
    return false;
}

// A verb form that agrees with a subject before it ("the period ends", "the period lasted").
bool finiteForm(const std::string& w) {
    auto endsWith = [&](std::string_view e) { return w.size() > e.size() && w.compare(w.size() - e.size(), e.size(), e) == 0; };
    return endsWith("s") || endsWith("ed");
}

bool isSymbolPiece(const Piece& p, std::string_view name) { return lower(p.text) == name; }

}  // namespace

std::vector<Piece> spaceWords(std::string_view text) {
    std::vector<Piece> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.push_back({text.substr(start, end - start), start});
        start = end + 1;
    }
    return out;
}

bool opensSymbolWord(std::string_view piece) {
    const std::string w = lower(piece);
    for (const auto& e : kEntries)
        if (w == e.first) return true;
    return false;
}

std::vector<SymbolWord> symbolWords(const std::vector<Piece>& pieces, const platform::LexicalTagger& tagger) {
    auto classAt = [&](std::size_t k) -> std::optional<C> {
        std::size_t offset = 0;
        if (core(pieces[k], offset).empty()) return std::nullopt;
        return tagger.lexicalClass(offset);
    };
    // The word on the left within the clause, if any.
    auto left = [&](std::size_t k) -> std::optional<std::size_t> {
        if (k == 0 || endsClause(pieces[k - 1])) return std::nullopt;
        return k - 1;
    };

    std::vector<SymbolWord> out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Entry* entry = nullptr;
        for (const auto& e : kEntries) {
            if (!isSymbolPiece(pieces[i], e.first)) continue;
            if (!e.second.empty() && !(i + 1 < pieces.size() && isSymbolPiece(pieces[i + 1], e.second))) continue;
            entry = &e;
            break;
        }
        if (!entry) continue;
        const std::size_t count = entry->second.empty() ? 1 : 2;
        const std::size_t after = i + count;
        std::size_t unused = 0;
        const std::string next = after < pieces.size() ? lower(core(pieces[after], unused)) : std::string();
        const std::optional<C> nextClass = after < pieces.size() ? classAt(after) : std::nullopt;

        bool mark = true;
        const auto before = left(i);
        const std::optional<C> prev = before ? classAt(*before) : std::nullopt;
        if (next == "of") {
            mark = false;
        } else if (prev == C::Determiner) {
            mark = false;
        } else if (prev == C::Number) {
            mark = entry->markAfterNumber;
        } else if (prev == C::Noun || prev == C::Adjective) {
            // The nouns and adjectives before it, back to what opens the phrase.
            std::size_t k = *before;
            for (int steps = 0; steps < 3; ++steps) {
                const auto l = left(k);
                if (!l) break;
                const auto c = classAt(*l);
                if (c != C::Noun && c != C::Adjective) break;
                k = *l;
            }
            const auto opener = left(k);
            const bool determined = opener && classAt(*opener) == C::Determiner;
            // Most words ending in "s" may be plural nouns as well as verbs ("milk comma eggs
            // comma bread"): such a verb makes a subject only of a phrase a determiner opens,
            // and never of a list's comma.
            if (nextClass == C::Verb && isAuxiliary(next)) mark = false;
            else if (determined && nextClass == C::Verb && finiteForm(next) && !entry->list) mark = false;
            else if (determined && (prev == C::Adjective || nextClass == C::Preposition)) mark = false;
        }
        out.push_back({i, count, entry->clauseMark, mark});
        i = after - 1;
    }
    return out;
}

}  // namespace ostrel::itn
