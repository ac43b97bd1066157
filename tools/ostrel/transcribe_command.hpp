#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

// `ostrel transcribe FILE [--model-dir DIR] [--vocabulary TERMS [--ctc-model-dir DIR]] [--json]`;
// returns the exit status.
int transcribeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
