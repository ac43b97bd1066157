#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// Text chunks and their language codes to the fixed 128-position id rows and masks the
// Supertonic-3 models read. A value with an immutable table: copies may be used from any thread.
class Supertonic3UnicodeProcessor {
public:
    struct Encoded {
        std::vector<std::vector<std::int64_t>> ids;             // one row of 128 per text
        std::vector<std::vector<std::vector<float>>> mask;      // one entry of one row of 128 per text
    };

    explicit Supertonic3UnicodeProcessor(std::vector<std::int64_t> indexer) : indexer_(std::move(indexer)) {}

    // Throws Supertonic3Error: unsupportedLanguage, emptyText. A tagged text longer than the
    // 128-position row is cut at 128 (the row's end, the closing tag first, is not read).
    Encoded encode(const std::vector<std::string>& texts, const std::vector<std::string>& languages) const;

    // The normalised text wrapped in its language tag.
    static std::string preprocess(const std::string& text, const std::string& lang);
    static std::vector<std::vector<float>> mask(const std::vector<std::size_t>& lengths, std::size_t maxLen);

    const std::vector<std::int64_t>& indexer() const { return indexer_; }

private:
    std::vector<std::int64_t> indexer_;
};

}  // namespace ostrel
