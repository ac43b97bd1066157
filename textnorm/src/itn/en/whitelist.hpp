// Fixed spoken phrases, spoken punctuation names, and letters joined with numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::itn::en {
namespace whitelist {
std::optional<std::string> parse(std::string_view text);
// Whether the first word of the trimmed text opens one of the phrases.
bool opens_a_phrase(std::string_view trimmed);
}
namespace punctuation {
std::optional<std::string> parse(std::string_view text);
}
namespace word {
std::optional<std::string> parse(std::string_view text);
}
}  // namespace lexnorm::itn::en
