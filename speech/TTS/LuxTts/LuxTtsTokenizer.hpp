#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel {

// The phoneme token table "tokens.txt": one "TOKEN<TAB>ID" entry per LF-separated line; the pad
// token "_" must be present. Immutable after creation.
class LuxTtsTokenizer {
public:
    // Throws LuxTtsError::tokenizerFailed.
    explicit LuxTtsTokenizer(const std::filesystem::path& tokensFileURL);
    static LuxTtsTokenizer fromText(const std::string& text);

    // One lookup per Unicode scalar; missing symbols are dropped and logged once per call.
    std::vector<std::int64_t> tokenIds(const std::string& phonemes) const;
    // One lookup per whole string; missing ones are skipped silently.
    std::vector<std::int64_t> tokenIds(const std::vector<std::string>& tokens) const;

    const std::unordered_map<std::string, std::int64_t>& tokenToId() const noexcept { return tokenToId_; }
    std::int64_t padId() const noexcept { return padId_; }
    std::size_t vocabSize() const noexcept { return tokenToId_.size(); }

private:
    LuxTtsTokenizer() = default;
    void parse(const std::string& text);

    std::unordered_map<std::string, std::int64_t> tokenToId_;
    std::int64_t padId_ = 0;
};

}  // namespace ostrel
