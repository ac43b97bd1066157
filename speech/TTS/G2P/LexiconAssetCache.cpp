#include "speech/TTS/G2P/LexiconAssetCache.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"

namespace ostrel {
namespace {

const AppLogger& logger() {
    static const AppLogger log("LexiconAssetCache");
    return log;
}

LexiconAssetCache::Lexicon filtered(const nlohmann::json& member, const std::set<std::string>& allowed) {
    LexiconAssetCache::Lexicon out;
    for (const auto& [word, tokens] : member.items()) {
        auto& kept = out[word];
        for (const auto& t : tokens.get<std::vector<std::string>>())
            if (allowed.count(t)) kept.push_back(t);
    }
    return out;
}

}  // namespace

void LexiconAssetCache::ensureLoaded(const std::filesystem::path& kokoroDirectory,
                                     const std::set<std::string>& allowedTokens) {
    std::lock_guard lock(mutex_);
    if (isLoaded_ && !caseSensitiveWordToPhonemes_.empty()) return;
    const auto path = kokoroDirectory / fileName;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw TTSError::processingFailed("Missing lexicon cache (expected us_lexicon_cache.json)");
    Lexicon lower;
    Lexicon caseSensitive;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("the file could not be read");
        std::stringstream buffer;
        buffer << in.rdbuf();
        const auto json = nlohmann::json::parse(buffer.str());
        if (!json.is_object() || !json.contains("lower") || !json.contains("caseSensitive"))
            throw std::runtime_error("a required member is missing");
        if (!json["lower"].is_object() || !json["caseSensitive"].is_object())
            throw std::runtime_error("a member has the wrong type");
        lower = filtered(json["lower"], allowedTokens);
        caseSensitive = filtered(json["caseSensitive"], allowedTokens);
    } catch (const std::exception& e) {
        wordToPhonemes_.clear();
        caseSensitiveWordToPhonemes_.clear();
        isLoaded_ = false;
        throw TTSError::processingFailed(std::string("Failed to load lexicon cache: ") + e.what());
    }
    if (lower.empty())
        throw TTSError::processingFailed("us_lexicon_cache.json had no entries within the allowed token set");
    wordToPhonemes_ = std::move(lower);
    caseSensitiveWordToPhonemes_ = std::move(caseSensitive);
    isLoaded_ = true;
    logger().info("Loaded lexicon cache: " + std::to_string(wordToPhonemes_.size()) + " entries");
}

LexiconAssetCache::Lexicons LexiconAssetCache::lexicons() const {
    std::lock_guard lock(mutex_);
    return {wordToPhonemes_, caseSensitiveWordToPhonemes_};
}

}  // namespace ostrel
