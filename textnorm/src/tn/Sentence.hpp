#pragma once

// Written-to-spoken normalisation of one expression or of a whole sentence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::tn {

struct SpanAnswer {
    std::string text;  // untrimmed
    std::uint8_t score;
};

std::optional<SpanAnswer> tn_parse_span(std::string_view text);
std::string tn_normalize(std::string_view text);
std::string tn_normalize_sentence_with_max_span(std::string_view text, std::uint32_t spanLimit);

}  // namespace lexnorm::tn
