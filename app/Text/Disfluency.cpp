#include "app/Text/Cleaner.hpp"

#include "app/Text/English.hpp"
#include "app/Text/TextTools.hpp"

#include <unordered_set>

namespace wendlow {

using namespace text;

namespace {

bool isSpokenDigit(const std::string& bare) {
    static const std::unordered_set<std::string> words{"zero", "oh",   "one",   "two",   "three", "four",
                                                       "five", "six", "seven", "eight", "nine"};
    if (words.count(s8(lower(u(bare))))) return true;
    if (bare.empty()) return false;
    for (char c : bare)
        if (c < '0' || c > '9') return false;
    return true;
}


using Set = std::unordered_set<std::string>;

const Set& keepBeforeYouKnow() {
    static const Set s{"do", "don't", "did", "didn't", "if", "as", "what", "would", "will", "can", "could", "let",
                       "whether", "should", "may", "might", "where", "how", "who", "when", "why", "that", "because",
                       "since", "unless", "than", "whom", "cause", "now", "everyone", "everybody", "anyone", "anybody",
                       "someone", "somebody", "people", "guys", "all", "things", "stuff", "know", "knew", "think",
                       "thought", "hope", "guess", "bet", "believe", "sure", "feel", "felt", "say", "said", "mean",
                       "suppose", "assume", "wish", "trust", "see"};
    return s;
}
const Set& startsClause() {
    static const Set s{"i",  "i'm", "i've", "i'll", "i'd",    "it",  "it's", "we", "we're", "they", "they're",
                       "the", "this", "that", "my",  "a",     "like", "he",  "she", "you're", "there", "so",
                       "and", "but", "just", "maybe", "some", "to",  "in",  "on", "for",   "at"};
    return s;
}
const Set& shortWords() {
    static const Set s{"a",    "an",   "in",   "on",   "at",   "to",   "is",   "it",   "as",   "be",   "do",
                       "go",   "no",   "so",   "we",   "he",   "me",   "my",   "up",   "us",   "or",   "of",
                       "by",   "if",   "am",   "i",    "the",  "and",  "for",  "are",  "but",  "not",  "you",
                       "all",  "can",  "her",  "was",  "one",  "our",  "out",  "day",  "get",  "has",  "him",
                       "his",  "how",  "man",  "new",  "now",  "old",  "see",  "two",  "way",  "who",  "did",
                       "its",  "let",  "put",  "say",  "she",  "too",  "use",  "any",  "few",  "got",  "own",
                       "try",  "ask",  "big",  "bit",  "end",  "far",  "yes",  "yet",  "off",  "run",  "set",
                       "top",  "why",  "also", "just", "some", "will", "with", "that", "this", "have", "from",
                       "they", "what", "when", "your", "more", "into", "over", "only", "back"};
    return s;
}
const Set& labelWords() {
    static const Set s{"vitamin", "plan", "type",    "grade",  "class", "option",
                       "version", "letter", "section", "part", "in",    "language"};
    return s;
}
const Set& restartDeterminers() {
    static const Set s{"the", "a", "an", "my", "our", "your", "this", "that"};
    return s;
}

const std::vector<std::pair<Regex, UStr>>& rules() {
    static const std::vector<std::pair<Regex, UStr>> r = [] {
        std::vector<std::pair<Regex, UStr>> v;
        v.emplace_back(
            Regex(R"((?i)\b(can|could|will|would|should|to|the|a|an|of|and|that|with|for|is|are|was|were|be|just|some|my|your|our|their|we|i|you|they|it|this|really|very)\s*,\s*(?:you know|i mean|like|anyway|anyways|i don't know|i dunno|you see)\s*,\s*)"),
            UStr(u"$1 "));
        v.emplace_back(Regex(R"((?i),\s*(?:you know|i mean|like|anyway|anyways|i don't know|i dunno|you see)\s*,)"),
                       UStr(u","));
        v.emplace_back(Regex(R"((?i),\s*(?:you know|i mean|anyway|anyways|i don't know|i dunno)\s*(?=[.?!]|$))"),
                       UStr());
        v.emplace_back(
            Regex(R"((?i)(^|[.?!]\s+|\n)(?:you know|i mean|like|anyway|anyways|so yeah|yeah so|so anyway|and yeah),\s*)"),
            UStr(u"$1"));
        v.emplace_back(
            Regex(R"((?i)\b(so|and|but|also|or)\s+like,?\s+(?=(?:maybe|you|i|we|it|the|a|if|when|now|that's|it's|this|there)\b))"),
            UStr(u"$1 "));
        v.emplace_back(Regex(R"((?i),\s*,)"), UStr(u","));
        v.emplace_back(Regex(R"((?i),\s*([.?!]))"), UStr(u"$1"));
        return v;
    }();
    return r;
}

// One word with its two comparison forms.
struct W {
    UStr text;
    std::string key;
    std::string bare;
    UStr keyU;
    int32_t keyLen = 0;
    bool keyLetters = false;
};

bool isKeyTrim(UChar32 c) {
    return c == ',' || c == ';' || c == ':' || c == '"' || c == 0x201C || c == 0x201D || c == '(' || c == ')';
}

W makeWord(const UStr& text) {
    W w;
    w.text = text;
    UStr k = replaceText(lower(text), UStr(u"\u2019"), UStr(u"'"));
    int32_t a = 0, b = k.length();
    while (a < b && isKeyTrim(k.char32At(a))) a += U16_LENGTH(k.char32At(a));
    while (b > a && isKeyTrim(k.char32At(k.moveIndex32(b, -1)))) b = k.moveIndex32(b, -1);
    k = UStr(k, a, b - a);
    w.keyU = k;
    w.key = s8(k);
    w.bare = s8(trimPunct(k));
    w.keyLen = length(k);
    w.keyLetters = !k.isEmpty();
    for (int32_t i = 0; i < k.length();) {
        const UChar32 c = k.char32At(i);
        if (!isLetter(c)) {
            w.keyLetters = false;
            break;
        }
        i += U16_LENGTH(c);
    }
    return w;
}

bool endsSentence(const W& w) {
    const UChar32 c = lastCP(w.text);
    return c == '.' || c == '?' || c == '!';
}

void capitalizeLike(const W& from, W& to) {
    if (isUpperChar(firstChar(from.text))) to = makeWord(capitalizeFirstChar(to.text));
}

bool startsWithKey(const W& longer, const W& prefix) { return longer.keyU.startsWith(prefix.keyU); }

// Whether word i is a spoken mark that ends a sentence ("hello period", "question mark",
// "full stop", "new paragraph"): the marks are written after this pass, so a phrase that holds
// one and is said again is the next sentence, not a stutter. "the period" is the noun.
bool endsSpokenSentence(const std::vector<W>& w, size_t i) {
    static const Set determiners{"the", "a", "an", "this", "that", "each", "every", "my", "your", "our", "their",
                                 "his", "her", "its", "no", "one", "another"};
    const std::string& b = w[i].bare;
    const std::string before = i > 0 ? w[i - 1].bare : std::string();
    if (b == "period") return !determiners.count(before);
    if (b == "mark") return before == "question" || before == "exclamation";
    if (b == "point") return before == "exclamation";
    if (b == "stop") return before == "full";
    if (b == "paragraph" || b == "line") return before == "new";
    return false;
}

// Whether words [from, to) are single letters: a spelled run ("w w w", "a b c") repeats by
// its nature and is no stutter.
bool spelledLetters(const std::vector<W>& w, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
        if (!(w[k].keyLen == 1 && w[k].keyLetters)) return false;
    return true;
}

}  // namespace

std::string Disfluency::apply(const std::string& input) {
    UStr t = u(input);
    for (const auto& [pattern, tmpl] : rules()) t = pattern.replaceAll(t, tmpl);
    std::vector<UStr> lines = split(t, u'\n', true);
    for (auto& line : lines) line = u(tokens(s8(line)));
    return s8(join(lines, UStr(u"\n")));
}

std::string Disfluency::tokens(const std::string& line) {
    const auto pieces = words(u(line));
    if (pieces.size() < 3) return line;
    std::vector<W> w;
    w.reserve(pieces.size());
    for (const auto& p : pieces) w.push_back(makeWord(p));
    auto erase = [&](size_t from, size_t count) { w.erase(w.begin() + from, w.begin() + from + count); };

    while (true) {
        // Pass A: "you know" before a clause.
        bool changedA = false;
        for (size_t i = 0; i + 2 < w.size();) {
            if (w[i].key == "you" && w[i + 1].bare == "know" && !endsSentence(w[i + 1])) {
                if (i > 0 && keepBeforeYouKnow().count(w.at(i - 1).key) && !endsSentence(w.at(i - 1))) {
                    ++i;
                    continue;
                }
                if (startsClause().count(w.at(i + 2).key)) {
                    erase(i, 2);
                    changedA = true;
                    continue;
                }
            }
            ++i;
        }

        // Pass B: a phrase said twice.
        bool restart = false;
        for (size_t n = 6; n >= 2 && !restart; --n) {
            for (size_t g = 0; g + 2 * n <= w.size(); ++g) {
                bool ok = true;
                for (size_t k = 0; k < n && ok; ++k) {
                    if (endsSentence(w[g + k]) || endsWith(w[g + k].text, UStr(u",")) || endsSpokenSentence(w, g + k))
                        ok = false;
                    else if (w[g + k].bare != w[g + n + k].bare) ok = false;
                }
                if (!ok || spelledLetters(w, g, g + 2 * n)) continue;
                // Digits spoken one by one repeat in phone numbers and codes ("five five
                // five one two one two"): a phrase of digits is never a stutter.
                bool digits = true;
                for (size_t k = 0; k < n && digits; ++k) digits = isSpokenDigit(w[g + k].bare);
                if (digits) continue;
                capitalizeLike(w[g], w[g + n]);
                erase(g, n);
                restart = true;
                break;
            }
        }
        if (restart || changedA) continue;

        // Pass C: a phrase, a cut-off word, and the phrase again.
        for (size_t n = 5; n >= 1 && !restart; --n) {
            if (!(w.size() > 2 * n)) continue;
            for (size_t g = 0; g + 2 * n + 1 <= w.size(); ++g) {
                const W& f = w[g + n];
                const std::string a = g + 2 * n + 1 < w.size() ? w[g + 2 * n + 1].key : std::string();
                const UStr aU = g + 2 * n + 1 < w.size() ? w[g + 2 * n + 1].keyU : UStr();
                if (!(f.keyLen >= 1 && f.keyLen <= 4 && f.keyLetters && !shortWords().count(f.key))) continue;
                bool ok = true;
                for (size_t k = 0; k < n && ok; ++k)
                    if (endsSentence(w[g + k]) || endsSpokenSentence(w, g + k)) ok = false;
                if (!ok || spelledLetters(w, g, g + 2 * n + 1)) continue;
                const bool prefixOfNext = f.keyLen < length(aU) && aU.startsWith(f.keyU);
                const bool lowerFragment =
                    lower(f.text) == f.text &&
                    (f.keyLen <= 2 || (f.keyLen == 3 && !English::isWord(f.key)));
                if (!prefixOfNext && !lowerFragment) continue;
                for (size_t k = 0; k < n && ok; ++k)
                    if (w[g + k].key != w[g + n + 1 + k].key) ok = false;
                if (!ok) continue;
                capitalizeLike(w[g], w[g + n + 1]);
                erase(g, n + 1);
                restart = true;
                break;
            }
        }
        if (restart) continue;
        if (w.size() < 2) break;

        // Pass D: a cut-off word right before its completion.
        bool changedD = false;
        for (size_t p = 0; p + 1 < w.size();) {
            const W& x = w[p];
            const W& y = w[p + 1];
            bool remove = x.keyLen >= 1 && x.keyLen <= 4 && x.keyLetters && !shortWords().count(x.key) &&
                          !endsSentence(x);
            if (remove && x.keyLen == 1) {
                const std::string before = p > 0 ? w[p - 1].key : std::string();
                remove = x.text == x.keyU && !labelWords().count(before);
            }
            remove = remove && y.keyLen >= x.keyLen + 3 && startsWithKey(y, x);
            remove = remove && (x.keyLen == 1 || !English::isWord(x.key));
            if (remove) {
                erase(p, 1);
                changedD = true;
            } else {
                ++p;
            }
        }
        if (changedD) continue;
        if (w.size() < 3) break;

        // Pass E: a cut-off word, a determiner, and the completed word.
        bool changedE = false;
        for (size_t q = 0; q + 2 < w.size();) {
            const W& a = w[q];
            const W& b = w[q + 1];
            const W& c = w[q + 2];
            const bool remove = a.keyLen >= 2 && a.keyLen <= 5 && a.keyLetters && a.text == a.keyU &&
                                !shortWords().count(a.key) && !endsSentence(a) && restartDeterminers().count(b.key) &&
                                c.keyLen >= a.keyLen + 3 && startsWithKey(c, a);
            if (remove) {
                erase(q, 1);
                changedE = true;
            } else {
                ++q;
            }
        }
        if (!changedE) break;
    }

    std::vector<UStr> out;
    out.reserve(w.size());
    for (const auto& x : w) out.push_back(x.text);
    return s8(join(out, UStr(u" ")));
}

}  // namespace wendlow
