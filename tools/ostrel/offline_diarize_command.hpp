#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

// `ostrel diarize FILE --offline [--speakers N | --min-speakers A --max-speakers B]
//  [--export-embeddings PATH] [--zero-vote-reembed] [--model-dir DIR] [--json | --rttm]`: whole-file diarization.
int offlineDiarizeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
