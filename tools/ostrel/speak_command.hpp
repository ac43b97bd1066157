#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace ostrel::tool {

// `ostrel speak ARGS`: hands the arguments to the engine they name (Kokoro, NeuTTS, LuxTTS,
// StyleTTS2, Kestril, Supertonic-3); anything else goes to the synthesis front end, which also
// speaks through PocketTTS.
int speakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
