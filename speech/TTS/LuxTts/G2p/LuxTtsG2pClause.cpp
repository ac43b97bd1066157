// The clause phonemizer: phrase merging, homograph context and the right-to-left choice of
// every unit's pronunciation variant.

#include "speech/TTS/LuxTts/G2p/LuxTtsG2p.hpp"

#include "speech/TTS/LuxTts/G2p/LuxTtsG2pUnicode.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel {

namespace {

namespace U = luxtts_unicode;

const std::u32string kVowels = U"aeiouæɑɐɔəɛɜɪʊʌʉɒɚᵻ";

enum class Kind { phrase, word, hyph, literal };
struct Unit {
    Kind kind;
    std::size_t start;
    std::size_t length;
    const LuxTtsG2p::PhraseEntry* entry = nullptr;
};

struct Counters {
    int verb = 0, verbs = 0, noun = 0, past = 0;
    std::optional<std::string> homographKey(const std::string& token) const {
        if (verb > 0) return std::string("verb");
        if (verbs > 0 && !token.empty() && U::lower(token).back() == 's') return std::string("verb");
        if (past > 0) return std::string("past");
        if (noun > 0) return std::string("noun");
        return std::nullopt;
    }
};

bool endsWith(const std::string& s, const std::string& e) {
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

std::optional<std::u32string> firstPhone(const std::string& pron) {
    for (const char32_t c : U::toScalars(pron))
        if (c != U'ˈ' && c != U'ˌ') return std::u32string(1, c);
    return std::nullopt;
}

bool vowelFollows(const std::optional<std::u32string>& next) {
    return next && kVowels.find((*next)[0]) != std::u32string::npos;
}

bool isR(const std::optional<std::u32string>& next) { return next && *next == U"ɹ"; }

// The unstressed form of a row that has one.
std::string unstressedChoice(const LuxTtsG2p::Row& row, const std::optional<std::u32string>& next) {
    const std::string& unstr = *row.unstr;
    if (!(row.vowel && vowelFollows(next))) return unstr;
    const auto mid = U::toScalars(row.mid);
    if (mid.empty()) return unstr;
    const char32_t c = mid.back();
    const auto u = U::toScalars(unstr);
    if (row.mid + "ɹ" == *row.vowel && !u.empty() && u.back() == c) return unstr + "ɹ";
    if (U::toUtf8(mid.substr(0, mid.size() - 1)) + "ɾ" == *row.vowel) {
        if (!u.empty() && u.back() == c) return U::toUtf8(u.substr(0, u.size() - 1)) + "ɾ";
        return unstr;
    }
    return unstr;
}

}  // namespace

bool LuxTtsG2p::spelledAsLetters(const std::string& w) const {
    const auto s = U::toScalars(w);
    if (s.size() <= 1 || w != U::upper(w)) return false;
    for (const char32_t c : s)
        if (!U::isLetter(c)) return false;
    return !allcapsWords_.count(U::lower(w));
}

std::string LuxTtsG2p::chooseFromRow(const Row& row, bool atEnd, bool atStart, const std::optional<std::u32string>& next,
                                     bool nextIsBreak, bool stressFlag, bool& unstressedTaken, bool allowStart) const {
    unstressedTaken = false;
    if (atEnd) return row.final.value_or(row.mid);
    if (row.unstr && !nextIsBreak && !stressFlag) {
        unstressedTaken = true;
        return unstressedChoice(row, next);
    }
    if (nextIsBreak) return row.pause.value_or(row.mid);
    if (isR(next) && row.rvar) return *row.rvar;
    if (vowelFollows(next) && row.vowel) return *row.vowel;
    if (allowStart && atStart) return row.start.value_or(row.mid);
    return row.mid;
}

std::string LuxTtsG2p::selectWord(const std::string& w, const std::optional<std::string>& flag, bool atEnd, bool atStart,
                                  const std::optional<std::u32string>& next, bool nextIsBreak, bool& wordStress) const {
    if (spelledAsLetters(w)) return spellLetters(w);
    if (flag) {
        if (const auto it = homographs_.find(U::lower(w)); it != homographs_.end())
            if (const auto f = it->second.find(*flag); f != it->second.end()) return f->second;
    }
    const auto row = lookup(w);
    if (!row) return oovPron(w);
    bool unstressed = false;
    std::string out = chooseFromRow(*row, atEnd, atStart, next, nextIsBreak, wordStress, unstressed, true);
    if (unstressed) wordStress = false;
    return out;
}

std::string LuxTtsG2p::selectHyph(const std::vector<std::string>& parts, bool atEnd, bool atStart,
                                  const std::optional<std::u32string>& next, bool nextIsBreak, bool clauseStress,
                                  bool& wordStress) const {
    bool unstressed = false;
    if (const auto row = lookup(tts_text::join(parts, "-")))
        return chooseFromRow(*row, atEnd, atStart, next, nextIsBreak, clauseStress, unstressed, true);
    (void)wordStress;
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto row = lookup(parts[i]);
        out += row ? row->mid : oovPron(parts[i]);
    }
    const std::string& last = parts.back();
    if (spelledAsLetters(last)) return out + spellLetters(last);
    const auto row = lookup(last);
    if (!row) return out + oovPron(last);
    return out + chooseFromRow(*row, atEnd, atStart, next, nextIsBreak, clauseStress, unstressed, false);
}

std::string LuxTtsG2p::selectPhrase(const PhraseEntry& entry, const std::vector<std::string>& words, bool atEnd,
                                    bool atStart, const std::optional<std::u32string>& next, bool nextIsBreak) const {
    const auto first = U::toScalars(words.front());
    const bool cap = !first.empty() && U::isUpper(first[0]);
    if (atStart) {
        if (cap && entry.startcap) return *entry.startcap;
        if (entry.start) return *entry.start;
    }
    if (atEnd && entry.final) return *entry.final;
    bool wordByWord = false;
    if (next && !atEnd && !nextIsBreak) {
        if (isR(next) && entry.rvar) return *entry.rvar;
        if (vowelFollows(next) && entry.vowel) return *entry.vowel;
    }
    if (atEnd) {
        wordByWord = true;
    } else if (cap && entry.midcap) {
        return *entry.midcap;
    } else if (entry.mid) {
        return *entry.mid;
    } else {
        wordByWord = true;
    }
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto row = lookup(words[i]);
        if (!row)
            pieces.push_back(oovPron(words[i]));
        else if (atEnd && i + 1 == words.size())
            pieces.push_back(row->final.value_or(row->mid));
        else
            pieces.push_back(row->mid);
    }
    (void)wordByWord;
    return tts_text::join(pieces, " ");
}

std::vector<std::string> LuxTtsG2p::phonemizeClause(const std::vector<Item>& items, bool clauseInitial,
                                                    const std::vector<bool>& breakBefore) const {
    const std::size_t count = items.size();
    auto brk = [&](std::size_t i) { return i < breakBefore.size() && breakBefore[i]; };
    auto wordText = [&](std::size_t i) -> const std::string* {
        if (const auto* w = std::get_if<Word>(&items[i])) return &w->text;
        return nullptr;
    };

    // Pass 1: units, longest usable phrase first.
    std::vector<Unit> units;
    for (std::size_t i = 0; i < count;) {
        if (std::holds_alternative<Hyph>(items[i])) {
            units.push_back({Kind::hyph, i, 1});
            ++i;
            continue;
        }
        if (std::holds_alternative<Literal>(items[i])) {
            units.push_back({Kind::literal, i, 1});
            ++i;
            continue;
        }
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(maxPhraseLength_), count - i);
        const PhraseEntry* found = nullptr;
        std::size_t foundLength = 0;
        for (std::size_t length = n; length >= 2 && !found; --length) {
            bool candidate = true;
            std::vector<std::string> words;
            for (std::size_t k = i; k < i + length && candidate; ++k) {
                const auto* t = wordText(k);
                if (!t || (k > i && brk(k))) candidate = false;
                else words.push_back(U::lower(*t));
            }
            if (!candidate) continue;
            const auto it = phrases_.find(tts_text::join(words, " "));
            if (it == phrases_.end()) continue;
            const auto& e = it->second;
            const bool atEnd = i + length == count;
            const bool atStart = clauseInitial && i == 0;
            const bool usable = e.mid || e.midcap || e.vowel || e.rvar || (atEnd && e.final) ||
                                (atStart && (e.start || e.startcap) && (!e.atEndOnly || atEnd));
            if (usable) {
                found = &e;
                foundLength = length;
            }
        }
        if (found) {
            units.push_back({Kind::phrase, i, foundLength, found});
            i += foundLength;
        } else {
            units.push_back({Kind::word, i, 1});
            ++i;
        }
    }

    // Pass 2: homograph flags and pause points.
    std::vector<std::optional<std::string>> flags(units.size());
    std::vector<bool> pause(units.size(), false);
    Counters counters;
    int sinceBreak = 0;
    static const std::map<std::string, std::string> contractionBase = {
        {"won't", "will"}, {"can't", "can"}, {"shan't", "shall"}};
    for (std::size_t u = 0; u < units.size(); ++u) {
        const std::size_t e = units[u].start;
        if (brk(e)) sinceBreak = 0;
        if (units[u].kind == Kind::word) {
            const std::string& t = *wordText(e);
            flags[u] = counters.homographKey(t);
            if (pauseWords_.count(U::lower(t)) && sinceBreak >= 2 && e + 1 != count) {
                pause[u] = true;
                sinceBreak = 0;
            }
        }
        for (std::size_t k = e; k < e + units[u].length; ++k) {
            if (const auto* t = wordText(k)) {
                const std::string w = tts_text::replaceAll(U::lower(*t), "\u2019", "'");
                bool lowering = true;
                if (!(w == "i" && *t != "I")) {
                    std::string base = w;
                    if (const auto it = contractionBase.find(w); it != contractionBase.end()) base = it->second;
                    else if (endsWith(w, "n't")) base = w.substr(0, w.size() - 3);
                    else if (endsWith(w, "'ll")) base = "will";
                    else if (endsWith(w, "'ve")) base = "have";
                    else if (endsWith(w, "'s")) base = "is";
                    if (pastf_.count(base)) {
                        counters.past = 3;
                        counters.noun = counters.verb = 0;
                    } else if (verbf_.count(base)) {
                        counters.verb = 2;
                        counters.noun = counters.verbs = 0;
                    } else if (verbsf_.count(base)) {
                        counters.verbs = 2;
                        counters.past = counters.noun = counters.verb = 0;
                    } else if (nounf_.count(base)) {
                        counters.noun = 2;
                        counters.past = counters.verbs = counters.verb = 0;
                    }
                    if (verbextend_.count(base)) lowering = false;
                }
                if (lowering) {
                    for (int* c : {&counters.verb, &counters.verbs, &counters.noun, &counters.past})
                        if (*c > 0) --*c;
                }
            }
            if (!pause[u]) ++sinceBreak;
        }
    }

    // Pass 3: variants, right to left.
    std::vector<std::string> results(units.size());
    std::optional<std::u32string> nextFirstPhone;
    bool nextIsBreak = false, wordStress = false, clauseStress = false;
    for (std::size_t r = units.size(); r-- > 0;) {
        const Unit& unit = units[r];
        const bool atEnd = unit.start + unit.length == count;
        const bool atStart = clauseInitial && unit.start == 0;
        std::string result;
        switch (unit.kind) {
            case Kind::literal: result = std::get<Literal>(items[unit.start]).text; break;
            case Kind::word:
                result = selectWord(*wordText(unit.start), flags[r], atEnd, atStart, nextFirstPhone, nextIsBreak,
                                    wordStress);
                break;
            case Kind::hyph: {
                const bool before = clauseStress;
                result = selectHyph(std::get<Hyph>(items[unit.start]).parts, atEnd, atStart, nextFirstPhone,
                                    nextIsBreak, clauseStress, wordStress);
                wordStress = before;
                break;
            }
            case Kind::phrase: {
                std::vector<std::string> words;
                for (std::size_t k = unit.start; k < unit.start + unit.length; ++k) words.push_back(*wordText(k));
                result = selectPhrase(*unit.entry, words, atEnd, atStart, nextFirstPhone, nextIsBreak);
                break;
            }
        }
        results[r] = result;
        const bool stressed = result.find("ˈ") != std::string::npos;
        nextFirstPhone = firstPhone(result);
        nextIsBreak = pause[r] || brk(unit.start);
        if (stressed) {
            wordStress = true;
            clauseStress = true;
        }
    }
    return results;
}

}  // namespace ostrel
