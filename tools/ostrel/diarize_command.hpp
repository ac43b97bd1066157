#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

// `ostrel diarize FILE [--model-dir DIR] [--json | --rttm] [--reference REF.rttm] [--collar S]`
int diarizeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `ostrel der REFERENCE.rttm HYPOTHESIS.rttm [--collar S] [--frame-step S] [--json]`
int derCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
