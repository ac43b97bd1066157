#include "platform/LexicalTagger.hpp"

#include <initializer_list>
#include <string>
#include <unordered_map>

namespace platform {

namespace lexicon {
// WordNet's words, sorted, one a line: the word, then 'A' plus its class bits (generated).
extern const std::string_view kWordClasses;
}  // namespace lexicon

namespace {

using C = LexicalClass;

WordClasses only(C c) { return WordClasses{static_cast<std::uint16_t>(1u << static_cast<int>(c))}; }

// The closed classes, which WordNet leaves out, and the auxiliary verbs. Each word has the
// one class it has most often in dictation: "her" is a pronoun ("call her"), "that" a
// determiner, "no" an answer.
const std::unordered_map<std::string, C>& closedClasses() {
    static const std::unordered_map<std::string, C> words = [] {
        std::unordered_map<std::string, C> m;
        auto add = [&](C c, std::initializer_list<const char*> list) {
            for (const char* w : list) m.emplace(w, c);
        };
        add(C::Pronoun, {"i", "you", "he", "she", "it", "we", "they", "me", "him", "her", "us", "them", "myself",
                         "yourself", "himself", "herself", "itself", "ourselves", "yourselves", "themselves", "mine",
                         "yours", "hers", "ours", "theirs", "who", "whom", "what", "which", "whoever", "whatever",
                         "someone", "somebody", "something", "anyone", "anybody", "anything", "everyone",
                         "everybody", "everything", "nobody", "nothing", "none", "all", "both", "either", "neither",
                         "some", "any", "enough", "much", "many", "more", "most", "few", "several", "less"});
        add(C::Determiner, {"a", "an", "the", "this", "that", "these", "those", "my", "your", "his", "its", "our",
                            "their", "every", "each", "another", "whose"});
        add(C::Preposition, {"of",      "in",     "on",     "at",      "to",      "for",     "with",    "by",
                             "from",    "about",  "into",   "over",    "after",   "before",  "under",   "between",
                             "through", "during", "without", "within", "along",   "across",  "behind",  "beyond",
                             "near",    "since",  "until",  "upon",    "around",  "against", "among",   "toward",
                             "towards", "onto",   "off",    "via",     "per",     "despite", "inside",  "outside",
                             "throughout", "like", "unto",  "till"});
        add(C::Conjunction, {"and", "or", "but", "so", "if", "because", "although", "though", "while", "whereas",
                             "unless", "nor", "yet", "than", "whether", "once"});
        add(C::Number, {"zero",     "one",      "two",       "three",    "four",     "five",     "six",
                        "seven",    "eight",    "nine",      "ten",      "eleven",   "twelve",   "thirteen",
                        "fourteen", "fifteen",  "sixteen",   "seventeen", "eighteen", "nineteen", "twenty",
                        "thirty",   "forty",    "fifty",     "sixty",    "seventy",  "eighty",   "ninety",
                        "hundred",  "thousand", "million",   "billion",  "dozen"});
        add(C::Verb, {"is", "are", "was", "were", "be", "been", "being", "am", "have", "has", "had", "having", "do",
                      "does", "did", "will", "would", "shall", "should", "can", "could", "may", "might", "must",
                      "ought"});
        add(C::Adverb, {"not", "never", "also", "just", "very", "really", "too", "here", "there", "now", "then",
                        "when", "where", "why", "how", "again", "soon", "often"});
        add(C::Other, {"yes", "no", "yeah", "yep", "nope", "ok", "okay", "hello", "hi", "hey", "bye", "goodbye",
                       "thanks", "please", "sorry", "oh", "ah", "wow", "oops"});
        return m;
    }();
    return words;
}

bool isLetterByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || static_cast<unsigned char>(c) >= 0x80;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lowerAscii(std::string_view word) {
    std::string key;
    key.reserve(word.size());
    for (char c : word) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return key;
}

// A binary search over the generated lines.
WordClasses wordNet(std::string_view word) {
    const std::string_view table = lexicon::kWordClasses;
    std::size_t lo = 0, hi = table.size();
    while (lo < hi) {
        std::size_t start = lo + (hi - lo) / 2;
        while (start > lo && table[start - 1] != '\n') --start;
        std::size_t end = table.find('\n', start);
        if (end == std::string_view::npos) end = table.size();
        const std::string_view entry = table.substr(start, end - start - 1);
        if (entry == word) return WordClasses{static_cast<std::uint16_t>(table[end - 1] - 'A')};
        if (entry < word) lo = end + 1;
        else hi = start;
    }
    return {};
}

bool endsWith(std::string_view w, std::string_view end) {
    return w.size() > end.size() && w.substr(w.size() - end.size()) == end;
}

// The classes an inflected form takes from its word: a plural from a noun, a verb form from
// a verb, a comparative from an adjective.
WordClasses inflected(const std::string& w) {
    struct Ending {
        const char* from;
        const char* to;
        C cls;
    };
    static const Ending endings[] = {
        {"s", "", C::Noun},     {"ses", "s", C::Noun},  {"xes", "x", C::Noun}, {"zes", "z", C::Noun},
        {"ches", "ch", C::Noun}, {"shes", "sh", C::Noun}, {"men", "man", C::Noun}, {"ies", "y", C::Noun},
        {"s", "", C::Verb},     {"ies", "y", C::Verb},  {"es", "e", C::Verb},  {"es", "", C::Verb},
        {"ed", "e", C::Verb},   {"ed", "", C::Verb},    {"ing", "e", C::Verb}, {"ing", "", C::Verb},
        {"ied", "y", C::Verb},  {"er", "", C::Adjective}, {"est", "", C::Adjective}, {"er", "e", C::Adjective},
        {"est", "e", C::Adjective}, {"ier", "y", C::Adjective}, {"iest", "y", C::Adjective},
    };
    WordClasses out;
    for (const auto& e : endings) {
        if (!endsWith(w, e.from)) continue;
        std::string base = w.substr(0, w.size() - std::string_view(e.from).size());
        const bool doubled = base.size() >= 3 && base.back() == base[base.size() - 2] && *e.to == '\0' &&
                             (e.cls == C::Verb || e.cls == C::Adjective);
        if (wordNet(base + e.to).has(e.cls) ||
            (doubled && wordNet(base.substr(0, base.size() - 1)).has(e.cls)))  // "stopped", "bigger"
            out.bits |= only(e.cls).bits;
    }
    return out;
}

std::optional<C> closedClass(const std::string& w) {
    const auto& closed = closedClasses();
    auto it = closed.find(w);
    if (it == closed.end()) return std::nullopt;
    return it->second;
}

WordClasses classesOfLowered(const std::string& w) {
    if (w.empty()) return {};
    if (auto c = closedClass(w)) return only(*c);
    // Clitics: "it's", "we're", "don't", "students'".
    static const char* const clitics[] = {"n't", "'s", "'re", "'m", "'ll", "'ve", "'d", "'"};
    for (const char* clitic : clitics) {
        if (!endsWith(w, clitic)) continue;
        std::string base = w.substr(0, w.size() - std::string_view(clitic).size());
        if (std::string_view(clitic) == "n't") {
            if (base == "ca") base = "can";
            else if (base == "wo") base = "will";
            else if (base == "sha") base = "shall";
        }
        return classesOfLowered(base);
    }
    WordClasses found = wordNet(w);
    found.bits |= inflected(w).bits;
    return found;
}

// The first class of `order` the word has; a word of a closed class has that one class.
LexicalClass preferred(WordClasses c, std::initializer_list<C> order) {
    for (C x : order)
        if (c.has(x)) return x;
    int k = 0;
    while (!c.has(static_cast<C>(k))) ++k;
    return static_cast<C>(k);
}

// The class of a word of several open classes, from the class of the word before it. After
// a noun, a word that may be a noun too is a verb only in a form that agrees with it ("the
// period ends", "the door opened"); otherwise the two are one noun ("the water pipe").
LexicalClass inContext(std::string_view word, WordClasses c, std::optional<C> before) {
    if (before == C::Determiner || before == C::Adjective || before == C::Number || before == C::Preposition)
        return preferred(c, {C::Noun, C::Adjective, C::Verb, C::Adverb});
    if (before == C::Noun && c.has(C::Noun) && !endsWith(word, "s") && !endsWith(word, "ed"))
        return preferred(c, {C::Noun, C::Adverb, C::Verb, C::Adjective});
    if (before == C::Noun || before == C::Pronoun) return preferred(c, {C::Verb, C::Adverb, C::Noun, C::Adjective});
    if (before == C::Verb) return preferred(c, {C::Adverb, C::Adjective, C::Noun, C::Verb});
    return preferred(c, {C::Noun, C::Verb, C::Adjective, C::Adverb});
}

}  // namespace

WordClasses LexiconTagger::classesOf(std::string_view word) { return classesOfLowered(lowerAscii(word)); }

std::optional<LexicalClass> LexiconTagger::classOf(std::string_view word) {
    const WordClasses c = classesOf(word);
    if (c.empty()) return std::nullopt;
    return inContext(lowerAscii(word), c, std::nullopt);
}

LexiconTagger::LexiconTagger(std::string_view text) {
    std::optional<C> before;  // the class of the word before, within the clause
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isLetterByte(text[i]) && !isDigit(text[i])) {
            if (text[i] != ' ' && text[i] != '\t') before.reset();
            ++i;
            continue;
        }
        const std::size_t start = i;
        bool letters = false;
        for (; i < text.size() && (isLetterByte(text[i]) || isDigit(text[i])); ++i) letters = letters || !isDigit(text[i]);
        const std::string_view word = text.substr(start, i - start);
        std::optional<C> cls;
        if (!letters) {
            cls = C::Number;
        } else {
            const WordClasses c = classesOf(word);
            if (!c.empty()) cls = inContext(lowerAscii(word), c, before);
        }
        if (cls) words_.push_back({start, *cls});
        before = cls;
    }
}

std::optional<LexicalClass> LexiconTagger::lexicalClass(std::size_t offset) const {
    std::size_t lo = 0, hi = words_.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (words_[mid].offset < offset) lo = mid + 1;
        else hi = mid;
    }
    if (lo < words_.size() && words_[lo].offset == offset) return words_[lo].cls;
    return std::nullopt;
}

}  // namespace platform
