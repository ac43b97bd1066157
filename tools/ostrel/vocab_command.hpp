#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

// Usage lines of the custom-vocabulary and CTC commands.
extern const char* const vocabularyUsage;

// `ostrel vocab`, `ostrel spot` and `ostrel ctc-decode`; none when args[0] is another command.
std::optional<int> vocabularyCommands(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
