#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Error.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcModels.hpp"

namespace ostrel {

// One word or phrase of a user's custom vocabulary.
struct CustomVocabularyTerm {
    std::string text;
    std::optional<float> weight;
    std::optional<std::vector<std::string>> aliases;
    std::optional<std::vector<std::int64_t>> tokenIds;     // ids in the main recogniser's vocabulary
    std::optional<std::vector<std::int64_t>> ctcTokenIds;  // ids in the auxiliary CTC model's vocabulary
    std::optional<float> minSimilarity;                    // always within 0 to 1 when present
    std::string textLowercased;

    CustomVocabularyTerm() = default;
    // Computes textLowercased and clamps minSimilarity into 0 to 1 (not a number becomes 0).
    explicit CustomVocabularyTerm(std::string text, std::optional<float> weight = std::nullopt,
                                  std::optional<std::vector<std::string>> aliases = std::nullopt,
                                  std::optional<std::vector<std::int64_t>> tokenIds = std::nullopt,
                                  std::optional<std::vector<std::int64_t>> ctcTokenIds = std::nullopt,
                                  std::optional<float> minSimilarity = std::nullopt);

    bool operator==(const CustomVocabularyTerm&) const = default;

    static std::optional<float> clampSimilarity(std::optional<float> value);
};

// The record of a JSON vocabulary file.
struct CustomVocabularyConfig {
    std::optional<float> alpha;
    std::vector<CustomVocabularyTerm> terms;
    std::optional<float> minCtcScore;
    std::optional<float> minSimilarity;
    std::optional<float> minCombinedConfidence;
    std::optional<std::int64_t> minTermLength;

    // Throws VocabularyFileError naming the key when a value is missing or of the wrong type.
    static CustomVocabularyConfig fromJSONText(const std::string& text);
    // "text" first, then the present optional fields in declaration order.
    std::string toJSONText() const;
};

// A file that could not be read or decoded as a vocabulary.
class VocabularyFileError : public platform::Error {
public:
    using Error::Error;
};

struct CustomVocabularyWithModels;

// A loaded custom vocabulary with its boosting thresholds.
struct CustomVocabularyContext {
    std::vector<CustomVocabularyTerm> terms;
    float alpha = 0.5f;
    float minCtcScore = -12.0f;
    float minSimilarity = 0.52f;
    float minCombinedConfidence = 0.54f;
    std::int64_t minTermLength = 3;

    CustomVocabularyContext() = default;
    CustomVocabularyContext(std::vector<CustomVocabularyTerm> terms, float alpha, float minCtcScore,
                            float minSimilarity, float minCombinedConfidence, std::int64_t minTermLength);

    // A JSON vocabulary file.
    static CustomVocabularyContext load(const std::filesystem::path& file);
    // One term a line: "term", or "term: alias, alias"; "#" starts a comment line.
    static CustomVocabularyContext loadFromSimpleFormat(const std::filesystem::path& file);
    // JSON when the first byte that is not a space, tab, CR or LF is "{", else the text format.
    static CustomVocabularyContext loadVocabularyFile(const std::filesystem::path& file);

    // Fetches and loads the CTC model set of the variant, reads the vocabulary and gives every
    // term its CTC token ids (terms that encode to nothing are dropped).
    static CustomVocabularyWithModels loadWithCtcTokens(const std::string& path, CtcModelVariant ctcVariant);
    // The token-id step alone, with a tokenizer folder (holding "tokenizer.json").
    static CustomVocabularyContext withCtcTokens(const CustomVocabularyContext& vocabulary,
                                                 const std::filesystem::path& tokenizerFolder);
};

// A vocabulary with CTC token ids and the CTC model set they belong to.
struct CustomVocabularyWithModels {
    CustomVocabularyContext vocab;
    CtcModels models;
};

// The cleaned text of a term or alias and what looked odd about it.
struct SanitizedTerm {
    std::string sanitized;
    std::vector<std::string> warnings;
};
SanitizedTerm sanitizeVocabularyTerm(const std::string& text);

}  // namespace ostrel
