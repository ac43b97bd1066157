#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::tool {

// `ostrel tts-text TEXT [--ssml] [--max-chunk N]`: the speakable text and chunks the synthesis
// front end makes of TEXT; `--list-engines` and `--units FORM` show the catalogue and presets.
int ttsTextCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ostrel::tool
