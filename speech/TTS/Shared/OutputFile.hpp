#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel {

// Writes a file a caller named (synthesised audio, a saved voice) in one piece. Its folder must
// exist: a missing folder is an error, not created. Throws std::filesystem::filesystem_error
// whose text begins with `what` ("cannot write synthesized audio").
void writeOutputFile(const std::filesystem::path& file, std::string_view bytes, const std::string& what);

}  // namespace ostrel
