#include "number_option.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace ostrel::tool::numbers {

namespace {

// The whole of `text` read by from_chars into `value`.
template <typename T>
bool readWhole(std::string_view text, T& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

}  // namespace

std::optional<std::int64_t> wholeNumber(std::string_view text, std::int64_t least, std::int64_t most) {
    std::int64_t value = 0;
    if (!readWhole(text, value) || value < least || value > most) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> unsignedNumber(std::string_view text) {
    std::uint64_t value = 0;
    if (!readWhole(text, value)) return std::nullopt;
    return value;
}

std::optional<double> finiteNumber(std::string_view text, double least, double most) {
    double value = 0;
    if (!readWhole(text, value) || !std::isfinite(value) || value < least || value > most) return std::nullopt;
    return value;
}

std::optional<double> finiteNumberOrInfinity(std::string_view text) {
    if (const auto v = finiteNumber(text)) return v;
    double value = 0;
    if (readWhole(text, value) && std::isinf(value) && value > 0) return value;
    return std::nullopt;
}

std::string wholeNumberNeeded(const std::string& option, std::int64_t least, std::int64_t most) {
    return option + " needs a whole number from " + std::to_string(least) + " to " + std::to_string(most);
}

}  // namespace ostrel::tool::numbers
