#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::tool {

// Audio of a RIFF/WAVE file: 16 kHz mono, 16-bit PCM or 32-bit float. Throws std::runtime_error
// with a readable message for anything else.
std::vector<float> readWav16kMono(const std::filesystem::path& file);

// Writes 16 kHz mono 32-bit float WAV (for tests).
void writeWav16kMonoFloat(const std::filesystem::path& file, const std::vector<float>& samples);

}  // namespace ostrel::tool
