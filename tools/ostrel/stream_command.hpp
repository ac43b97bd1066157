#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

// `ostrel stream FILE --variant ID [--model-dir DIR]`; returns the exit status.
int streamCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
