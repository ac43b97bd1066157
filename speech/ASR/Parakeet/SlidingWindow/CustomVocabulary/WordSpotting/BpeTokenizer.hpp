#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Error.hpp"

namespace ostrel {

enum class BpeTokenizerErrorCase { fileNotFound, invalidJSON, missingField, unsupportedTokenizerType };

// A byte-pair-encoding tokenizer read from "tokenizer.json": lower-cases and NFKC-normalises
// the text, marks spaces with "▁" and merges adjacent pieces by rank. Immutable once loaded.
class BpeTokenizer {
public:
    class Error : public platform::CaseError<BpeTokenizerErrorCase> {
    public:
        static Error fileNotFound(const std::filesystem::path& file);
        static Error invalidJSON(const std::string& text);
        static Error missingField(const std::string& field);
        static Error unsupportedTokenizerType(const std::string& type);

    private:
        using CaseError::CaseError;
    };

    // "tokenizer.json" of the folder; file and JSON errors pass through unchanged.
    static std::shared_ptr<const BpeTokenizer> load(const std::filesystem::path& folder);

    // `addSpecialTokens` has no effect (no special tokens are ever added).
    std::vector<std::int64_t> encode(const std::string& text, bool addSpecialTokens = false,
                                     bool prependWordBoundary = false) const;

    // The pieces of the text after merging (before the id lookup).
    std::vector<std::string> pieces(const std::string& text, bool prependWordBoundary) const;

private:
    BpeTokenizer() = default;

    std::map<std::string, std::int64_t> vocab_;
    std::vector<std::pair<std::string, std::string>> merges_;
    std::map<std::string, std::int64_t> addedTokens_;
};

}  // namespace ostrel
