#pragma once

#include <cstdint>
#include <vector>

namespace ostrel {

// Locates a keyword, given as CTC token ids, in a matrix of per-frame log-probabilities by a
// CTC alignment that may start and end at any frame. A token id of -1 matches any audio.
// Scores are average log-probabilities per (non-wildcard) keyword token.
struct CtcDPAlgorithm {
    using LogProbs = std::vector<std::vector<float>>;

    struct ExpandedSymbol {
        enum class Kind { token, blank, wildcard };
        Kind kind = Kind::blank;
        std::int64_t tokenId = 0;  // for a token
        bool operator==(const ExpandedSymbol&) const = default;
    };

    // One occurrence: frames [startFrame, endFrame).
    struct Hit {
        float score = 0;
        int startFrame = 0;
        int endFrame = 0;
        bool operator==(const Hit&) const = default;
    };

    // T+1 rows (frames consumed) by N+1 columns (keyword tokens matched).
    struct Tables {
        std::vector<std::vector<float>> dp;
        std::vector<std::vector<int>> backtrack;  // frame the path's first keyword symbol began
        std::vector<std::vector<int>> lastMatch;  // one past the frame of its last keyword symbol
    };

    // The impossible score, and the level at or below which a score counts as impossible.
    static constexpr float neg = -3.4028235e38f;
    static constexpr float impossible = -1.7014117e38f;

    // blank, s1, blank, s2, ..., sN, blank.
    static std::vector<ExpandedSymbol> buildExpandedSequence(const std::vector<std::int64_t>& keywordTokens);
    static Tables fillDPTable(const LogProbs& logProbs, const std::vector<std::int64_t>& keywordTokens, int blankId);
    static int nonWildcardCount(const std::vector<std::int64_t>& keywordTokens);

    // Every local peak of the score at or above minScore (or the single best row when there is
    // no peak), optionally with overlapping hits merged.
    static std::vector<Hit> ctcWordSpotMultiple(const LogProbs& logProbs, const std::vector<std::int64_t>& keywordTokens,
                                                float minScore, bool mergeOverlap, int blankId);
    // The best occurrence inside frames [searchStartFrame, searchEndFrame), clipped to the matrix;
    // (-infinity, from, from) when there is none.
    static Hit ctcWordSpotConstrained(const LogProbs& logProbs, const std::vector<std::int64_t>& keywordTokens,
                                      int searchStartFrame, int searchEndFrame, int blankId);

    // Merges hits whose frame ranges touch or overlap (sorted by start first).
    static std::vector<Hit> mergeOverlapping(std::vector<Hit> hits);
};

}  // namespace ostrel
