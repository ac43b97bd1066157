// Spoken telephone numbers, dotted numbers, social security numbers and model codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::itn::en::telephone {
std::optional<std::string> parse(std::string_view text);
std::optional<std::string> parse_phone_number(std::string_view text);
std::optional<std::string> parse_digit_sequence_with_double(std::string_view text);
std::optional<char> word_to_digit(std::string_view word);
bool is_teen_word(std::string_view word);
bool is_tens_word(std::string_view word);
bool has_scale_words(std::string_view text);
bool should_uppercase_abbrev(std::string_view letters);
}  // namespace lexnorm::itn::en::telephone
