#pragma once

// Written quantities with a unit (5 km, 2.5 kg, 10x20 m2, 100 kg/mm, 3.5-inch).

#include "tn/en/Numbers.hpp"

#include <map>

namespace lexnorm::tn::en::measure {

struct UnitInfo {
    std::string singular;
    std::string plural;
};

// Written unit symbol -> spoken names. Built once, read-only afterwards.
const std::map<std::string, UnitInfo, std::less<>>& UNITS();

Answer parse_dimension(std::string_view t);
Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::measure
