#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace ostrel::tool {

// `ostrel speak ARGS`: hands the arguments to the engine `--engine NAME` names (speak_command_support.hpp
// lists the names); without an engine, or with `--phonemes` or `--list-engines`, the synthesis front
// end shows what would be spoken.
int speakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
