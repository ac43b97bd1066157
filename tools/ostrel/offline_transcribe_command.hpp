#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

// `ostrel transcribe FILE --engine canary|cohere|paraformer|sensevoice ...`: the whole-buffer
// recognisers other than Parakeet. `args` are the transcribe command's arguments.
int offlineTranscribeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const offlineTranscribeUsage;

}  // namespace ostrel::tool
