#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Writes `bytes` to `file` so that readers see either the old or the new content: a
// temporary file beside it is written, flushed to disk and renamed over the target.
// Missing parent folders are created. Returns false (target unchanged) on any failure, with
// errno telling why.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0644);

}  // namespace platform
