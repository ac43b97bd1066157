// Fixed spoken phrases, spoken punctuation names, and letters joined with numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::itn::en {
namespace whitelist {
std::optional<std::string> parse(std::string_view text);
}
namespace punctuation {
std::optional<std::string> parse(std::string_view text);
}
namespace word {
std::optional<std::string> parse(std::string_view text);
}
}  // namespace lexnorm::itn::en
