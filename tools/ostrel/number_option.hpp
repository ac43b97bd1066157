#pragma once

// Reading the numbers given to command options. The whole text must be the number: no spaces, no sign
// where none can be meant, nothing left over; a whole number must have no fraction and fit its range,
// and a number of any kind must be finite ("nan" and "inf" are refused).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::tool::numbers {

// `text` as a decimal whole number from `least` to `most`; none otherwise.
std::optional<std::int64_t> wholeNumber(std::string_view text, std::int64_t least, std::int64_t most);

// `text` as a decimal whole number from 0 to the largest 64-bit unsigned value (a seed); none otherwise.
std::optional<std::uint64_t> unsignedNumber(std::string_view text);

// `text` as a finite decimal number from `least` to `most`; none otherwise. The default range is what a
// 32-bit float holds, so a value stays finite when the caller narrows it to float.
std::optional<double> finiteNumber(std::string_view text, double least = -3.4028234663852886e38,
                                   double most = 3.4028234663852886e38);

// As finiteNumber, or positive infinity written as "inf" or "infinity", for a limit that may be none.
std::optional<double> finiteNumberOrInfinity(std::string_view text);

// "OPTION needs a whole number from LEAST to MOST".
std::string wholeNumberNeeded(const std::string& option, std::int64_t least, std::int64_t most);

}  // namespace ostrel::tool::numbers
