#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/ASR/Shared/TranscriptText.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/ModelJsonFile.hpp"

namespace ostrel {

namespace {

// An optional sign and decimal digits only, within 64 bits.
std::optional<std::int64_t> parseId(const std::string& key) {
    std::size_t start = 0;
    bool negative = false;
    if (!key.empty() && (key[0] == '+' || key[0] == '-')) {
        negative = key[0] == '-';
        start = 1;
    }
    if (start >= key.size()) return std::nullopt;
    for (std::size_t i = start; i < key.size(); ++i)
        if (key[i] < '0' || key[i] > '9') return std::nullopt;
    const std::string digits = (negative ? "-" : "") + key.substr(start);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

Tokenizer::Tokenizer(const std::filesystem::path& vocabPath) {
    const nlohmann::json j = modelJsonFile::read(vocabPath);
    if (!j.is_object()) throw ASRError::processingFailed("Vocabulary file is not an object of id-to-piece texts");
    for (const auto& [key, value] : j.items()) {
        if (!value.is_string()) throw ASRError::processingFailed("Vocabulary file is not an object of id-to-piece texts");
        vocab_[key] = value.get<std::string>();
    }
    for (const auto& [key, value] : vocab_)
        if (const auto id = parseId(key)) idToToken_[*id] = value;
}

std::optional<std::string> Tokenizer::piece(std::int64_t id) const {
    const auto it = idToToken_.find(id);
    if (it == idToToken_.end()) return std::nullopt;
    return it->second;
}

std::string Tokenizer::decode(std::span<const std::int64_t> ids) const {
    std::string joined;
    for (const auto id : ids)
        if (const auto it = idToToken_.find(id); it != idToToken_.end() && !TranscriptText::isControlPiece(it->second))
            joined += it->second;
    static const std::string mark = "\u2581";
    std::string out;
    out.reserve(joined.size());
    for (std::size_t i = 0; i < joined.size();) {
        if (joined.compare(i, mark.size(), mark) == 0) {
            out += ' ';
            i += mark.size();
        } else {
            out += joined[i++];
        }
    }
    const auto first = out.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of(" \t");
    return out.substr(first, last - first + 1);
}

}  // namespace ostrel
