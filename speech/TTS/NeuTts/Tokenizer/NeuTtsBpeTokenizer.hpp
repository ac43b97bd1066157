#pragma once

#include "platform/Error.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {

namespace tts_text {
class TextRegex;
}

// Byte-level byte-pair encoding for the NeuTTS language model, read from "tokenizer.json":
// vocabulary, merge ranks, added tokens and the pre-tokenizer's split pattern. Immutable once
// built; any thread may encode.
class NeuTtsBpeTokenizer {
public:
    enum class ErrorCase { malformedTokenizerJson };
    class TokenizerError : public platform::CaseError<ErrorCase> {
    public:
        explicit TokenizerError(const std::string& detail)
            : CaseError(ErrorCase::malformedTokenizerJson, "Malformed tokenizer.json: " + detail) {}
    };

    // The split pattern used when the file names none.
    static const std::string& defaultSplitPattern();

    // Throws the read error, or TokenizerError naming the file for anything it holds that cannot
    // be used (the JSON parse error and the pattern's compile error included).
    explicit NeuTtsBpeTokenizer(const std::filesystem::path& tokenizerJsonURL);
    // The same from the file's text (the file's contents already read).
    static std::shared_ptr<NeuTtsBpeTokenizer> fromJsonText(const std::string& json);
    ~NeuTtsBpeTokenizer();

    // Text to token ids; pieces without a vocabulary entry are dropped. Never fails.
    std::vector<int> encode(const std::string& text) const;
    // The pieces the split pattern cuts the text into.
    std::vector<std::string> pieces(const std::string& text) const;
    // Merges adjacent symbols by rank, one merge (leftmost of the best rank) per scan.
    std::vector<std::string> bpe(std::vector<std::string> symbols) const;
    // The byte-level symbols of a piece's UTF-8 bytes.
    std::vector<std::string> mapBytes(const std::string& piece) const;

    const std::map<std::string, int>& vocab() const noexcept { return vocab_; }
    const std::map<std::string, int>& addedTokens() const noexcept { return addedTokens_; }
    const std::map<std::string, int>& mergeRank() const noexcept { return mergeRank_; }

private:
    struct FromText {};
    NeuTtsBpeTokenizer(FromText, const std::string& json);
    void build(const std::string& json);

    std::map<std::string, int> vocab_;
    std::map<std::string, int> addedTokens_;
    std::map<std::string, int> mergeRank_;
    std::unique_ptr<tts_text::TextRegex> splitRegex_;
    std::array<std::string, 256> byteChars_;
};

}  // namespace ostrel
