// Which parsers of the sentence search can answer for a span, read from its tokens alone.
//
// The search offers every parser up to sixteen spans at every token, and almost all of them
// are plain words no parser reads. Each parser answers only when some word of its own stands
// in the span (a unit, a month, "dot", "point", a number word, ...), so the words of the
// sentence are classed once and a parser is asked only for a span that holds what it needs.
// A chance is a necessary condition, never a sufficient one: a parser whose chance is false
// would have answered nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "itn/sentence.hpp"

namespace lexnorm::itn {

struct Chances {
    bool whitelist = true;
    bool punctuation = true;
    bool money = true;
    bool measure = true;
    bool date = true;
    bool time = true;
    bool electronic = true;
    bool decimal = true;
    bool ordinal = true;
    bool cardinal = true;
    bool telephone = true;

    bool any() const {
        return whitelist || punctuation || money || measure || date || time || electronic || decimal || ordinal ||
               cardinal || telephone;
    }
};

// The classes of every token of one sentence.
class SpanChances {
public:
    explicit SpanChances(const std::vector<Pretoken>& tokens);

    // The parsers that may answer for tokens [from, to), a span of `words` words.
    Chances of(std::size_t from, std::size_t to, std::size_t words) const;

    // The number of tokens from `from` on, at most `limit`, that are number words ("one",
    // "hundred", "and", "a", ...): the run a number said in words may take.
    std::size_t number_words_from(std::size_t from, std::size_t limit) const;

    // The classes of one token (its text as written), open for tests.
    static std::uint32_t classes(std::string_view token);

private:
    std::vector<std::uint32_t> classes_;
};

}  // namespace lexnorm::itn
