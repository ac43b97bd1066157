#pragma once

#include <string>

#include "speech/TTS/SSML/SSMLTypes.hpp"

namespace ostrel::SSMLProcessor {
// Replaces phoneme, sub and say-as elements by plain text and collects one phonetic
// override per phoneme element. Other markup stays as written. Throws nothing.
SSMLProcessingResult process(const std::string& text);
// Words before the UTF-16 offset of the text; a word running up to it is not counted.
int countWordsBeforeIndex(const std::string& text, int index);
}  // namespace ostrel::SSMLProcessor
