#pragma once

#include <string>

namespace ostrel {

// Shortest decimal text that reads back as the same double, always with a fraction
// ("44100.0", "0.36281179138321995").
std::string shortestDecimal(double value);

}  // namespace ostrel
