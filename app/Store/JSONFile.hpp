#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>

namespace wendlow::JSONFile {

// Writes `value` pretty-printed with sorted keys, atomically (temporary file renamed over
// the target). Returns false when writing failed; the target is then unchanged.
bool save(const nlohmann::json& value, const std::filesystem::path& to);

}  // namespace wendlow::JSONFile
