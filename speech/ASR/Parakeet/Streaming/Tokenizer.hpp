#pragma once
// The id-to-piece vocabulary of a model folder ("vocab.json" or "tokenizer.json": one JSON
// object of decimal ids to SentencePiece pieces) with the streaming decode rule.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace ostrel {

class Tokenizer {
public:
    // Throws the read or parse error; a top level that is not an object of texts throws
    // ASRError::processingFailed.
    explicit Tokenizer(const std::filesystem::path& vocabPath);

    // Pieces of the known ids joined, "\u2581" as a space, spaces and tabs trimmed at both ends.
    std::string decode(std::span<const std::int64_t> ids) const;
    std::optional<std::string> piece(std::int64_t id) const;
    std::optional<std::string> rawToken(std::int64_t id) const { return piece(id); }
    const std::map<std::int64_t, std::string>& vocabulary() const noexcept { return idToToken_; }
    const std::map<std::string, std::string>& vocab() const noexcept { return vocab_; }

private:
    std::map<std::string, std::string> vocab_;
    std::map<std::int64_t, std::string> idToToken_;
};

}  // namespace ostrel
