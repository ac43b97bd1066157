#pragma once

// The usage lines of every `ostrel` command, grouped by command, as `ostrel --help`, `ostrel COMMAND
// --help` and a usage error of that command print them.

#include <string>

namespace ostrel::tool {

// "usage: ostrel COMMAND ..." and the further lines of that command; "" for a name that is none.
std::string commandUsage(const std::string& command);

}  // namespace ostrel::tool
