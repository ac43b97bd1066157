#pragma once

// Written telephone numbers (555-123-4567, +1 (555) 123-4567, 1-800-FLOWERS).

#include "tn/en/Numbers.hpp"

#include <vector>

namespace lexnorm::tn::en::telephone {

std::vector<std::string> split_phone_groups(std::string_view text);
Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::telephone
