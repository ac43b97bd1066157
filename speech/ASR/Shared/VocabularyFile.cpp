#include "speech/ASR/Shared/VocabularyFile.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel::VocabularyFile {

namespace fs = std::filesystem;

namespace {

std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("cannot read file", file, std::make_error_code(std::errc::no_such_file_or_directory));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool fromObject(const nlohmann::json& doc, IdToPiece& out) {
    if (!doc.is_object()) return false;
    IdToPiece result;
    for (const auto& [key, value] : doc.items()) {
        if (!value.is_string()) return false;
        if (const auto id = StringUtils::parseInteger(key)) result[*id] = value.get<std::string>();
    }
    out = std::move(result);
    return true;
}

}  // namespace

bool readObject(const std::string& text, IdToPiece& out) {
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return false;
    return fromObject(doc, out);
}

IdToPiece readArrayOrObject(const fs::path& folder) {
    const std::string text = readWhole(folder / "vocab.json");
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    const auto fail = [] { return ASRError::processingFailed("Failed to parse vocab.json (expected array or dict)"); };
    if (doc.is_discarded()) throw fail();
    IdToPiece out;
    if (doc.is_array()) {
        std::int64_t id = 0;
        for (const auto& value : doc) {
            if (!value.is_string()) throw fail();
            out[id++] = value.get<std::string>();
        }
        return out;
    }
    if (!fromObject(doc, out)) throw fail();
    return out;
}

}  // namespace ostrel::VocabularyFile
