#pragma once

#include <string>

namespace ostrel {

// Shortest decimal text that reads back as the same double, always with a fraction
// ("44100.0", "0.36281179138321995").
std::string shortestDecimal(double value);
// The same for a 32-bit float: the shortest text that reads back as the same float ("0.85", "1.0").
std::string shortestDecimal(float value);

}  // namespace ostrel
