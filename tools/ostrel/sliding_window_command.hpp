#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

// `ostrel stream FILE --sliding-window [--model-dir DIR]`: the file through the live
// sliding-window recogniser in 100 ms buffers of its own format, printing every update.
int slidingWindowStreamCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
