#pragma once

// Written e-mail addresses, web addresses, bare domains, IPv4 addresses and
// words joined by slashes.

#include "tn/en/Numbers.hpp"

namespace lexnorm::tn::en::electronic {

std::string case_word(std::string_view word, bool inAddress, bool lastLabel);
std::string render_label(std::string_view label, bool inAddress, bool lastLabel);
std::string render_remainder(std::string_view text, bool inAddress);
std::string render_domain_path(std::string_view text, bool inAddress);
bool is_bare_domain(std::string_view text);
Answer parse_email(std::string_view text);
Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::electronic
