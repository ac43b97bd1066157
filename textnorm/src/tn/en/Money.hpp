#pragma once

// Written sums of money: a currency sign, an amount, an optional scale and rate.

#include "tn/en/Numbers.hpp"

namespace lexnorm::tn::en::money {

std::string amount_words(std::int64_t n);
Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::money
