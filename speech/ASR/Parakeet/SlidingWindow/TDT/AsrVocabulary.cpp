#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"

namespace ostrel {

namespace {

// An optional single sign, then one or more ASCII digits, within the token id range.
std::optional<int> parseId(const std::string& key) {
    std::size_t i = 0;
    bool negative = false;
    if (i < key.size() && (key[i] == '+' || key[i] == '-')) negative = key[i++] == '-';
    if (i == key.size()) return std::nullopt;
    long long value = 0;
    for (; i < key.size(); ++i) {
        const char c = key[i];
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (std::numeric_limits<int>::max() - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return static_cast<int>(negative ? -value : value);
}

struct UnexpectedFormat {};

}  // namespace

Vocabulary AsrModels::readVocabularyFile(const std::filesystem::path& path, const std::string& fileName) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        logger().warning("Vocabulary file not found at " + path.string() +
                         ". Please ensure the vocab file is downloaded with the models.");
        throw AsrModelsError::modelNotFound(fileName, path);
    }
    Vocabulary vocabulary;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("The file could not be read.");
        std::stringstream buffer;
        buffer << in.rdbuf();
        const nlohmann::json json = nlohmann::json::parse(buffer.str());
        if (json.is_array()) {
            int id = 0;
            for (const auto& piece : json) {
                if (!piece.is_string()) throw UnexpectedFormat{};
                vocabulary[id++] = piece.get<std::string>();
            }
        } else if (json.is_object()) {
            for (const auto& [key, value] : json.items()) {
                if (!value.is_string()) throw UnexpectedFormat{};
                if (const auto id = parseId(key)) vocabulary[*id] = value.get<std::string>();
            }
        } else {
            throw UnexpectedFormat{};
        }
    } catch (const UnexpectedFormat&) {
        throw AsrModelsError::loadingFailed("Vocabulary file has unexpected format");
    } catch (const std::exception& e) {
        logger().error("Failed to load or parse vocabulary file at " + path.string() + ": " + e.what());
        throw AsrModelsError::loadingFailed("Vocabulary parsing failed");
    }
    logger().info("Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " + path.string());
    return vocabulary;
}

}  // namespace ostrel
