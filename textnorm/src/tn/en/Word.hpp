#pragma once

// One written token that mixes letters with digits or symbols (mp3, AT&T, Room#).

#include "tn/en/Numbers.hpp"

namespace lexnorm::tn::en::word {

Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::word
