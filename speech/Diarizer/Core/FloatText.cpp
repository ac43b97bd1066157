#include "speech/Diarizer/Core/FloatText.hpp"

#include <charconv>

namespace ostrel {

std::string floatText(float value) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace ostrel
