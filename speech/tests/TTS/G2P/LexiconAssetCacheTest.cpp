#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "speech/TTS/G2P/LexiconAssetCache.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "speech/tests/support/TestEnvironment.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using Tokens = std::vector<std::string>;

class LexiconAssetCacheTest : public ::testing::Test {
protected:
    void write(const std::string& json) { testing::writeFile(dir() / LexiconAssetCache::fileName, json); }
    fs::path dir() const { return home_.path() / "kokoro"; }
    std::string loadError(LexiconAssetCache& cache, const std::set<std::string>& allowed) {
        try {
            cache.ensureLoaded(dir(), allowed);
        } catch (const TTSError& e) {
            EXPECT_EQ(e.errorCase(), TTSErrorCase::processingFailed);
            return e.what();
        }
        return "";
    }
    testing::TempHome home_;
};

TEST_F(LexiconAssetCacheTest, FiltersTokensAndKeepsEveryEntry) {
    write(R"({"lower": {"hello": ["h","ə","l","O"], "world": ["w","ɜ","ɹ","l","d"], "xx": ["x"]},
              "caseSensitive": {"A": ["A"]}, "other": 1})");
    LexiconAssetCache cache;
    EXPECT_TRUE(cache.lexicons().word.empty());
    cache.ensureLoaded(dir(), {"h", "ə", "l", "O", "w", "ɜ", "ɹ", "d", "A"});
    const auto lex = cache.lexicons();
    EXPECT_EQ(lex.word.at("hello"), (Tokens{"h", "ə", "l", "O"}));
    EXPECT_EQ(lex.word.at("world"), (Tokens{"w", "ɜ", "ɹ", "l", "d"}));
    EXPECT_EQ(lex.word.at("xx"), Tokens{});
    EXPECT_EQ(lex.caseSensitive.at("A"), Tokens{"A"});

    // Loaded with a case-sensitive map: a second call keeps the first filtering.
    cache.ensureLoaded(dir(), {});
    EXPECT_EQ(cache.lexicons().word.at("hello"), (Tokens{"h", "ə", "l", "O"}));
}

TEST_F(LexiconAssetCacheTest, MissingFileThenLoadOnceItIsThere) {
    LexiconAssetCache cache;
    EXPECT_EQ(loadError(cache, {"a"}), "Processing failed: Missing lexicon cache (expected us_lexicon_cache.json)");
    write(R"({"lower": {"ab": ["a","x","b"]}, "caseSensitive": {}})");
    cache.ensureLoaded(dir(), {"a", "b"});
    EXPECT_EQ(cache.lexicons().word.at("ab"), (Tokens{"a", "b"}));
}

TEST_F(LexiconAssetCacheTest, EmptyCaseSensitiveMapRereadsOnEveryCall) {
    write(R"({"lower": {"ab": ["a","b"]}, "caseSensitive": {}})");
    LexiconAssetCache cache;
    cache.ensureLoaded(dir(), {"a", "b"});
    cache.ensureLoaded(dir(), {"a"});
    EXPECT_EQ(cache.lexicons().word.at("ab"), Tokens{"a"});
}

TEST_F(LexiconAssetCacheTest, FailuresAndTheStateTheyLeave) {
    write(R"({"lower": {"ab": ["a","b"]}, "caseSensitive": {}})");
    LexiconAssetCache cache;
    cache.ensureLoaded(dir(), {"a", "b"});

    // No entries: the earlier maps stay.
    write(R"({"lower": {}, "caseSensitive": {"A": ["a"]}})");
    EXPECT_EQ(loadError(cache, {"a"}),
              "Processing failed: us_lexicon_cache.json had no entries within the allowed token set");
    EXPECT_EQ(cache.lexicons().word.size(), 1u);

    // A missing member or broken JSON: both maps emptied.
    write(R"({"lower": {"ab": ["a"]}})");
    EXPECT_EQ(loadError(cache, {"a"}).rfind("Processing failed: Failed to load lexicon cache: ", 0), 0u);
    EXPECT_TRUE(cache.lexicons().word.empty());
    // Either member missing is named as such, whichever of the two it is.
    for (const char* json : {R"({"lower": {"ab": ["a"]}})", R"({"caseSensitive": {"A": ["a"]}})", "[1]"}) {
        write(json);
        EXPECT_EQ(loadError(cache, {"a"}),
                  "Processing failed: Failed to load lexicon cache: a required member is missing") << json;
    }
    write("{not json");
    EXPECT_EQ(loadError(cache, {"a"}).rfind("Processing failed: Failed to load lexicon cache: ", 0), 0u);
    write(R"({"lower": {"ab": "a b"}, "caseSensitive": {}})");
    EXPECT_EQ(loadError(cache, {"a"}).rfind("Processing failed: Failed to load lexicon cache: ", 0), 0u);
}

TEST_F(LexiconAssetCacheTest, EmptyAllowedSetEmptiesEveryList) {
    write(R"({"lower": {"a": ["a"], "b": ["b"]}, "caseSensitive": {"B": ["b"]}})");
    LexiconAssetCache cache;
    cache.ensureLoaded(dir(), {});
    const auto lex = cache.lexicons();
    EXPECT_EQ(lex.word.size(), 2u);
    for (const auto& [word, tokens] : lex.word) EXPECT_TRUE(tokens.empty()) << word;
}

}  // namespace
}  // namespace ostrel
