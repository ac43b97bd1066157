#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostrel {

// The phoneme vocabulary: one token id per phoneme character (an extended grapheme cluster).
struct KokoroAneVocab {
    std::map<std::string, std::int32_t> map;

    // Reads "vocab.json": keeps the entries whose key is one character and whose value is an
    // integer in the signed 32-bit range. Throws KokoroAneError vocabMissing / vocabParseFailed;
    // a JSON syntax error is nlohmann::json::parse_error.
    static KokoroAneVocab load(const std::filesystem::path& file);

    // 0, the id of every character found in `map` (others skipped), 0. More than 510
    // characters throws KokoroAneError::phonemeSequenceTooLong.
    std::vector<std::int32_t> encode(const std::string& phonemes) const;
};

}  // namespace ostrel
