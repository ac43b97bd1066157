#pragma once

#include <string>

namespace ostrel {

// The shortest decimal text that reads back as the same 32-bit float ("0.84", "inf", "nan").
std::string floatText(float value);

}  // namespace ostrel
