#pragma once
// Token ids of the multilingual recogniser to text: language-tag tokens are left out of the
// text and the first one met names the detected language. Immutable after construction, so
// one object may be read by many recognisers at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"

namespace ostrel {

struct NemotronMultilingualDecoded {
    std::string text;
    std::optional<std::string> detectedLanguage;
    bool operator==(const NemotronMultilingualDecoded&) const = default;
};

class NemotronMultilingualTokenizer {
public:
    // Throws what Tokenizer(vocabPath) throws.
    NemotronMultilingualTokenizer(const std::filesystem::path& vocabPath, std::set<std::int64_t> langTagTokenIds);

    const Tokenizer& base() const noexcept { return base_; }
    const std::set<std::int64_t>& langTagTokenIds() const noexcept { return langTagTokenIds_; }

    NemotronMultilingualDecoded decode(std::span<const std::int64_t> ids) const;
    std::optional<std::string> rawToken(std::int64_t id) const { return base_.piece(id); }
    // The tag id whose piece is exactly "<" + code + ">".
    std::optional<std::int64_t> langTagTokenId(const std::string& language) const;
    static std::string stripAngleBrackets(const std::string& piece);

private:
    Tokenizer base_;
    std::set<std::int64_t> langTagTokenIds_;
};

}  // namespace ostrel
