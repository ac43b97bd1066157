#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// The English word-to-phoneme lexicon "us_lexicon_cache.json" of a model folder, with every
// pronunciation reduced to the tokens a synthesiser's vocabulary can express. Calls are
// serialised on the instance.
class LexiconAssetCache {
public:
    using Lexicon = std::map<std::string, std::vector<std::string>>;
    struct Lexicons {
        Lexicon word;
        Lexicon caseSensitive;
    };

    static constexpr const char* fileName = "us_lexicon_cache.json";

    LexiconAssetCache() = default;
    // Throws TTSError (processingFailed) when the file is missing, unreadable or has no entries.
    void ensureLoaded(const std::filesystem::path& kokoroDirectory, const std::set<std::string>& allowedTokens);
    Lexicons lexicons() const;

private:
    mutable std::mutex mutex_;
    Lexicon wordToPhonemes_;
    Lexicon caseSensitiveWordToPhonemes_;
    bool isLoaded_ = false;
};

}  // namespace ostrel
