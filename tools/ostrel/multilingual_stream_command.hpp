#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

// Whether `ostrel stream` was asked for a multilingual variant ("--variant multilingual-...").
bool isMultilingualStreamRequest(const std::vector<std::string>& args);

// `ostrel stream FILE --variant multilingual-CHUNKms [--language xx] [--forced-prefix]
// [--punctuate] [--model-dir DIR]`; returns the exit status.
int multilingualStreamCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
