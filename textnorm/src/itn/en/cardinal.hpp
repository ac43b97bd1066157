// Spoken English whole numbers and ordinals.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"

namespace lexnorm::itn::en {

namespace cardinal {

using Number = text::i128;
using Reading = std::optional<Number> (*)(std::string_view);

// Every sum and product is checked: a value beyond the 128-bit range reads as nothing.
std::optional<Number> words_to_number(std::string_view text);
std::optional<Number> words_to_number_aviation(std::string_view text);
std::optional<Number> grammatical_words_to_number(const std::vector<std::string>& words);
std::optional<char> single_digit_char(std::string_view word);
std::optional<std::string> parse_with_reading(std::string_view text, Reading reading);

// The standard reading narrowed to 64 bits (nothing when it does not fit).
std::optional<std::int64_t> words_to_int64(std::string_view text);

// Table lookups on lower-case words.
std::optional<std::int64_t> ones_value(std::string_view word);
std::optional<std::int64_t> tens_value(std::string_view word);
std::optional<Number> scale_value(std::string_view word);

}  // namespace cardinal

namespace ordinal {
std::optional<std::string> parse(std::string_view text);
}

}  // namespace lexnorm::itn::en
