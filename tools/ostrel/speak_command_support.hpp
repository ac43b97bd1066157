#pragma once

// Pieces every `ostrel speak` engine command shares: picking the engine, reading numbers, usage errors,
// writing the WAV and reporting a failure, so each engine's file keeps only its own options and output.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace ostrel::tool::speak {

// True when the last `--engine NAME` is one `names` accepts and no `--phonemes` listing is asked for.
bool enginePicked(const std::vector<std::string>& args, bool (*names)(const std::string&));

// Prints "ostrel speak: PROBLEM" and the engine's usage text; returns the usage exit status (2).
int usageError(std::ostream& err, const std::string& problem, const char* usage);

// Read the whole of `s` as a decimal number (number_option.hpp); false (value untouched) when it is empty,
// has anything left over, is not finite, or does not fit. The whole forms refuse a fraction, and the
// unsigned form a minus sign.
bool parseNumber(const std::string& s, float& value);
bool parseNumber(const std::string& s, int& value);
bool parseNumber(const std::string& s, std::uint64_t& value);

// Seconds with two decimals, as every engine reports them.
std::string formatSeconds(double seconds);

// Replaces `file` with `bytes` atomically; false when it cannot be written.
bool writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// Writes the samples as a 16-bit WAV file at `output`; on failure prints
// "ostrel speak: could not write OUTPUT" and returns false.
bool writeWav(std::ostream& err, const std::string& output, std::span<const float> samples, double sampleRate);

// Prints "ostrel speak: WHAT" for a failed run; returns the failure exit status (1).
int failure(std::ostream& err, const std::exception& e);

}  // namespace ostrel::tool::speak
