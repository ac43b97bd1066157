#pragma once

#include <string>

namespace ostrel {

// Writes "[Profiling] " + message + a line feed to standard error in one write; a failed
// write is logged as a warning under `category` and otherwise ignored. When the system log
// echoes nothing at info level (a command raised its echo level), the line is only recorded
// in the system log, under `category`.
void emitProfileLog(const std::string& message, const std::string& category);

// printf-style text for the log lines of the offline stages.
std::string formatted(const char* format, double value);

}  // namespace ostrel
