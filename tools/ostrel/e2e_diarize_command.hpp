#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

// True when `ostrel diarize` is asked for an end-to-end engine (--engine).
bool wantsEndToEndDiarizer(const std::vector<std::string>& args);

// `ostrel diarize FILE --engine sortformer|sortformer-offline|ls-eend [--stream] [--enroll NAME=FILE]...
//  [--model PATH | --model-dir DIR] [--variant V] [--step 100ms..500ms] [--json]`
int endToEndDiarizeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* endToEndDiarizeUsage;

}  // namespace ostrel::tool
