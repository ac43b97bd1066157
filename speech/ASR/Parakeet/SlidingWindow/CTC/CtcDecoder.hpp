#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.hpp"

namespace platform::ml {
class MultiArray;
}

namespace ostrel {

struct ARPALanguageModel;

using CtcVocabulary = std::map<std::int64_t, std::string>;

// CTC scores the decoders cannot read (frames shorter than the first, negative widths, arrays of
// fewer than three dimensions).
class CtcDecodingError : public platform::Error {
public:
    using Error::Error;
};

// One hypothesis of the CTC prefix beam search.
struct CtcBeam {
    std::vector<std::int64_t> prefix;  // collapsed tokens: no blanks, no merged repeats
    float pBlank = 0;                  // alignments ending in a blank
    float pNonBlank = 0;               // alignments ending in the last token
    float lmScore = 0;                 // language-model weight x score + bonus, per completed word
    std::vector<std::string> wordPieces;  // the word being built, without its word-start mark
    std::optional<std::string> prevWord;

    float totalAcoustic() const;
    float total() const { return totalAcoustic() + lmScore; }
    std::optional<std::int64_t> lastToken() const;
};

float logAddExp(float a, float b);

// Ids to text: pieces joined, "▁" as a space, trimmed; ids missing from the vocabulary are skipped.
std::string decodeCtcTokenIds(const std::vector<std::int64_t>& ids, const CtcVocabulary& vocabulary);

// Best id per frame, repeats collapsed, blanks dropped.
std::string ctcGreedyDecode(const std::vector<std::vector<float>>& logProbs, const CtcVocabulary& vocabulary,
                            std::int64_t blankId);
// The same over an array [1, frames, vocabulary size] (first batch entry, read through its strides).
std::string ctcGreedyDecode(const platform::ml::MultiArray& logProbs, const CtcVocabulary& vocabulary,
                            std::int64_t blankId);

// Prefix beam search, optionally weighing words with a bigram language model. Throws
// CtcDecodingError when a frame is shorter than the first, or a width is negative.
std::string ctcBeamSearch(const std::vector<std::vector<float>>& logProbs, const CtcVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus,
                          std::int64_t blankId, int tokenCandidates);
std::string ctcBeamSearch(const platform::ml::MultiArray& logProbs, const CtcVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus,
                          std::int64_t blankId, int tokenCandidates);

// The frames of an array [1, frames, vocabulary size] (first batch entry), read through its strides.
std::vector<std::vector<float>> ctcFrames(const platform::ml::MultiArray& logProbs);

}  // namespace ostrel
