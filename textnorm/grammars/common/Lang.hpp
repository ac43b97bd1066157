#pragma once
// Pieces shared by the grammars of every language but English: the tag
// language on both sides, number words from ICU's rule-based spell-out turned
// into transducers over digit strings, and the two sentence shapes (words
// between blanks, and Chinese or Japanese text read character by character).

#include "Registry.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace grammarc::lang {

// ---- classify side: writing tag text
Fst str(const std::string& key, Fst value);             // key: "value"
Fst map(const std::string& key, std::vector<Fst> body);  // key { a b c }, fields joined by one space
Fst token(Fst inner);                                   // tokens { inner }
Fst name(Fst value);                                    // tokens { name: "value" }
Fst preserveOrder();
Fst sp();                                  // reads one space, writes nothing
Fst gapTo(const std::string& out);         // reads an optional space, writes `out`
Fst digit();
Fst digits(int lo, int hi);
Fst utf8Char();                            // any one UTF-8 character
Fst oneOf(const std::vector<std::string>& written);  // accepts any of the strings
Fst nothing();                             // accepts no string at all
// One quotation mark of the languages written with blanks, any of « » „ “ ” ‚ ‘ ’ ‹ ›: each one
// opens a quotation in one language and closes it in another.
Fst quotationMark();

// ---- verbalize side: reading serialised tokens
Fst value();                                // a field value: no double quote in it
Fst vstr(const std::string& key);           // copies the value
Fst vstr(const std::string& key, Fst spoken);
Fst vmap(const std::string& key, Fst body);
Fst vflag();
Fst verbalizeTokens(Fst classes, bool charNames);  // one token: a name or a class

// ---- number words
class Spell {
public:
    explicit Spell(const char* locale);
    ~Spell();
    Spell(const Spell&) = delete;
    Spell& operator=(const Spell&) = delete;
    // The words of n in the rule set, lower-cased and without soft hyphens.
    std::string operator()(uint64_t n, const std::string& ruleSet) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

using Words = std::function<std::string(uint64_t)>;

// Maps the decimal numbers lo..hi (no leading zeros; with `padTo` also their
// forms padded with zeros to that width) to their words.
Fst enumerate(const Words& w, uint64_t lo, uint64_t hi, int padTo = 0);
// Digit strings of 1..maxDigits digits without a leading zero to their words.
// `scales` are the language's group values (1000, 1000000, ... or 10000,
// 100000000); below the first scale every number is enumerated, above it a
// number is its head group's words, a joiner and the rest's words, the joiner
// read from the spell-out. The result is checked against the spell-out.
// `inner`, when given, are the words of a rest after a head group.
Fst plainNumber(const Words& w, const std::vector<uint64_t>& scales, int maxDigits, const Words* inner = nullptr);
// The same numbers written with group separators: groups of three (or, with
// `indian`, a last group of three and groups of two before it).
Fst groupedNumber(const Fst& plain, const std::vector<std::string>& separators, int maxDigits, bool indian = false);
// Each digit of 1..maxDigits digits read alone, the words joined by `joiner`.
Fst spelledDigits(const Words& w, int lo, int hi, const std::string& joiner);

// Runs a transducer on an input and gives its best output (grammar checks).
std::string run(const Fst& f, const std::string& input);
// Stops the build when a case does not give its expected output.
void expect(const Fst& f, const std::vector<std::pair<std::string, std::string>>& cases, const std::string& what);

// ---- sentences
// Words between blanks: a semiotic item (with punctuation before or after it
// as tokens of their own) or a plain word, punctuation and all.
Fst spacedSentence(const Fst& semiotic, const Fst& extraItems);
// Chinese and Japanese: a semiotic item or one character per token; a blank
// run is one token of one space.
Fst charSentence(const Fst& semiotic);

// Rows of a tab-separated data file of the language.
std::vector<std::vector<std::string>> table(const Context& ctx, const std::string& relative);

}  // namespace grammarc::lang
