#pragma once

// Written codes of letters, digits and a few symbols (B-52, R2D2, #12, 60/S).

#include "tn/en/Numbers.hpp"

namespace lexnorm::tn::en::serial {

bool render_segment(std::string_view segment, std::string& output);
Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::serial
