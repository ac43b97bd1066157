#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

// `ostrel vad FILE [options]`: the speech segments of an audio file and, with --stream, the
// live speech start and end events. Returns the process exit code.
int vadCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
