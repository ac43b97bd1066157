#pragma once

#include <filesystem>
#include <vector>

namespace wendlow {

// Encodes mono float samples as AAC in an MPEG-4 audio file (".m4a") at a constant bit
// rate. Throws AudioFileError when the file cannot be created or written.
void writeAac(const std::filesystem::path& file, const std::vector<float>& samples, int sampleRate, int bitRate);

}  // namespace wendlow
