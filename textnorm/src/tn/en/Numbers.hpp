#pragma once

// English number words for the written-to-spoken rules, and the parsers for
// written cardinals, ordinals, decimals and fractions.

#include "tn/Text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::tn::en {

using Answer = std::optional<std::string>;

// Words of one group, 1 to 1999 ("fifteen hundred" for 1500).
std::string chunk_to_words(std::uint32_t n);
std::string number_to_words(std::int64_t n);
// Values below 2x10^21 only; see try_number_to_words_and.
std::string number_to_words_and(u128 n);
// number_to_words_and, or nothing for values that have no words (2x10^21 and up).
Answer try_number_to_words_and(u128 n);
std::string spell_digits(std::string_view text);

namespace ordinal {
std::string cardinal_to_ordinal(std::string_view words);
std::string number_to_ordinal_words(std::int64_t n);
Answer parse(std::string_view span);
}  // namespace ordinal

namespace cardinal {
Answer parse(std::string_view span);
}

namespace decimal {
Answer parse(std::string_view span);
}

namespace fraction {
Answer parse_simple(std::string_view text, bool mixed);
Answer parse(std::string_view span);
}  // namespace fraction

}  // namespace lexnorm::tn::en
