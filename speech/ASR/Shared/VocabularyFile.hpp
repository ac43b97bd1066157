#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace ostrel::VocabularyFile {

using IdToPiece = std::map<std::int64_t, std::string>;

// "vocab.json" of a folder in either layout: a JSON array of strings (position = id) or a JSON
// object of strings whose keys are decimal ids (optional sign, digits, 64-bit; other keys are
// skipped). A read error is thrown as it is; any other content throws
// ASRError::processingFailed("Failed to parse vocab.json (expected array or dict)").
IdToPiece readArrayOrObject(const std::filesystem::path& folder);

// The object layout of a document already read: every value must be a string, keys as above.
// Returns false when the document is not such an object.
bool readObject(const std::string& text, IdToPiece& out);

}  // namespace ostrel::VocabularyFile
