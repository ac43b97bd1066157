#include "speech/TTS/KokoroAne/Assets/KokoroAneVocab.hpp"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "speech/TTS/KokoroAne/KokoroAneConstants.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel {

KokoroAneVocab KokoroAneVocab::load(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) throw KokoroAneError::vocabMissing(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("could not read", file, std::make_error_code(std::errc::io_error));
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto json = nlohmann::json::parse(buffer.str());
    if (!json.is_object()) throw KokoroAneError::vocabParseFailed(file, "expected top-level JSON object");
    KokoroAneVocab vocab;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_number_integer()) continue;
        if (tts_text::graphemes(key).size() != 1) continue;
        if (value.is_number_unsigned()) {
            const auto v = value.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) continue;
            vocab.map[key] = static_cast<std::int32_t>(v);
        } else {
            const auto v = value.get<std::int64_t>();
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) continue;
            vocab.map[key] = static_cast<std::int32_t>(v);
        }
    }
    return vocab;
}

std::vector<std::int32_t> KokoroAneVocab::encode(const std::string& phonemes) const {
    const auto characters = tts_text::graphemes(phonemes);
    if (characters.size() > static_cast<std::size_t>(KokoroAneConstants::maxPhonemeLength))
        throw KokoroAneError::phonemeSequenceTooLong(static_cast<std::int64_t>(characters.size()));
    std::vector<std::int32_t> ids;
    ids.reserve(characters.size() + 2);
    ids.push_back(KokoroAneConstants::bosTokenId);
    for (const auto& c : characters)
        if (auto it = map.find(c); it != map.end()) ids.push_back(it->second);
    ids.push_back(KokoroAneConstants::eosTokenId);
    return ids;
}

}  // namespace ostrel
