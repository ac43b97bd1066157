#pragma once

#include <string>
#include <vector>

#include "speech/TTS/SSML/SSMLTypes.hpp"

namespace ostrel::SSMLTagParser {
// The phoneme, sub and say-as elements of the text (without markup inside them),
// ordered by start position, last first.
std::vector<SSMLParsedTag> parse(const std::string& text);
}  // namespace ostrel::SSMLTagParser
