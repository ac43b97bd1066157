// The process-wide store of caller-supplied spoken-to-written rules.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::custom_rules {
void add_rule(std::string_view spoken, std::string_view written);
bool remove_rule(std::string_view spoken);
void clear_rules();
std::size_t rule_count();
// The written form of the rule whose key equals the lower-cased, trimmed text.
std::optional<std::string> parse(std::string_view text);
}  // namespace lexnorm::custom_rules
