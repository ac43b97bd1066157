#include "platform/LexicalTagger.hpp"

#include <string>
#include <unordered_map>

namespace platform {

namespace {

const std::unordered_map<std::string, LexicalClass>& lexicon() {
    using C = LexicalClass;
    static const std::unordered_map<std::string, LexicalClass> words = [] {
        std::unordered_map<std::string, LexicalClass> m;
        auto add = [&](C c, std::initializer_list<const char*> list) {
            for (const char* w : list) m.emplace(w, c);
        };
        // Symbol names are nouns in the lexicon; in running text their context decides.
        add(C::Noun, {"period", "dash", "colon", "pipe", "slash", "dot", "plus", "hash", "percent", "comma",
                      "semicolon", "hyphen", "ellipsis", "time",
                      "day", "week", "year", "month", "salt", "water", "line", "point", "number", "minute",
                      "hour", "people", "thing", "way", "man", "woman", "child", "world", "life", "hand",
                      "part", "place", "case", "work", "system", "program", "question", "home", "room"});
        add(C::Verb, {"is", "are", "was", "were", "be", "been", "have", "has", "had", "do", "does", "did",
                      "go", "went", "make", "made", "take", "took", "see", "saw", "come", "came", "get",
                      "got", "give", "gave", "say", "said", "add", "need", "want", "use", "run", "wait"});
        add(C::Adjective, {"good", "new", "first", "last", "long", "great", "little", "old", "big", "high",
                           "small", "large", "short", "full", "whole"});
        add(C::Adverb, {"very", "really", "just", "also", "then", "now", "here", "there", "soon", "often"});
        add(C::Pronoun, {"i", "you", "he", "she", "it", "we", "they", "me", "him", "us", "them"});
        add(C::Determiner, {"a", "an", "the", "this", "that", "these", "those", "my", "your", "his", "her",
                            "its", "our", "their", "some", "any", "each", "every", "no"});
        add(C::Preposition, {"of", "in", "on", "at", "to", "for", "with", "by", "from", "about", "into",
                             "over", "after", "before"});
        add(C::Conjunction, {"and", "or", "but", "so", "if", "because"});
        add(C::Number, {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"});
        return m;
    }();
    return words;
}

// Names of symbols and marks: a noun after a determiner, adjective or noun ("the period",
// "the time period ends"), after a number word ("two plus two" stays words; a clause mark
// after one is the mark) and before
// "of" ("dash of salt"); elsewhere the mark itself, spoken as a command ("call me period",
// "john dot smith").
bool isSymbolName(const std::string& w) {
    static const char* const names[] = {"period", "dash",  "colon", "pipe",  "slash",     "dot",    "plus",
                                        "hash",   "percent", "comma", "semicolon", "hyphen", "ellipsis"};
    for (const char* n : names)
        if (w == n) return true;
    return false;
}

bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || static_cast<unsigned char>(c) >= 0x80;
}

std::string lowerAscii(std::string_view word) {
    std::string key;
    key.reserve(word.size());
    for (char c : word) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return key;
}

}  // namespace

std::optional<LexicalClass> LexiconTagger::classOf(std::string_view word) {
    auto it = lexicon().find(lowerAscii(word));
    if (it == lexicon().end()) return std::nullopt;
    return it->second;
}

std::optional<LexicalClass> LexiconTagger::lexicalClass(std::size_t offset) const {
    if (offset >= text_.size()) return std::nullopt;
    std::size_t end = offset;
    while (end < text_.size() && isWordByte(text_[end])) ++end;
    if (end == offset) return std::nullopt;
    const std::string word = lowerAscii(text_.substr(offset, end - offset));
    if (!isSymbolName(word)) return classOf(word);

    // The word before, within the clause.
    std::optional<LexicalClass> before;
    std::size_t b = offset;
    while (b > 0 && text_[b - 1] == ' ') --b;
    std::size_t a = b;
    while (a > 0 && isWordByte(text_[a - 1])) --a;
    if (a < b) before = classOf(text_.substr(a, b - a));
    // The word after, within the clause.
    std::size_t c = end;
    while (c < text_.size() && text_[c] == ' ') ++c;
    std::size_t d = c;
    while (d < text_.size() && isWordByte(text_[d])) ++d;
    const std::string after = lowerAscii(text_.substr(c, d - c));

    using C = LexicalClass;
    // A number ends a clause as well as any word does ("meet me at ten period"); "two plus two"
    // and "five dash six" keep their words.
    const bool clauseMark = word == "period" || word == "comma" || word == "semicolon" || word == "ellipsis";
    if (before == C::Number && clauseMark && after != "of") return C::Other;
    if (before == C::Determiner || before == C::Adjective || before == C::Noun || before == C::Number) return C::Noun;
    if (after == "of") return C::Noun;
    return C::Other;
}

}  // namespace platform
