#pragma once
// Reading the JSON files that come with a streaming model (vocabularies, tokenizers, metadata),
// with errors that name the file, so the user knows which one to replace.

#include <cstdint>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel::modelJsonFile {

// The parsed document. A file that cannot be opened throws platform::Error
// ("The file “NAME” couldn’t be opened. ..." with its full path); text that is not JSON throws
// ASRError::processingFailed naming the path and where the text goes wrong.
nlohmann::json read(const std::filesystem::path& file);

// Throws ASRError::processingFailed naming the file and the key unless min <= value <= max.
void requireRange(const std::filesystem::path& file, const char* key, std::int64_t value, std::int64_t min,
                  std::int64_t max);
// Every dimension at least 1 and at most `maxElements` elements in all.
void requireShape(const std::filesystem::path& file, const char* key, const std::vector<std::int64_t>& shape,
                  std::int64_t maxElements);

}  // namespace ostrel::modelJsonFile
