#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::tool {

// `ostrel tts-text TEXT [--ssml] [--max-chunk N]`: the speakable text and chunks the synthesis
// front end makes of TEXT, and with `--lexicon`/`--g2p` the phonemes Kokoro's English front end
// gives each word; `--list-engines` and `--units FORM` show the engines and presets. `command`
// is the name errors are told under ("ostrel speak" when `speak` hands its arguments on).
int ttsTextCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   std::string_view command = "ostrel tts-text");

}  // namespace ostrel::tool
