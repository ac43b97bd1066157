#pragma once
// Custom-vocabulary logit bias of the multilingual recogniser: a fixed boost for the
// vocabulary pieces that would start a term or continue a term the recent output began.
// One object per recogniser, used on its decoding thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/CustomVocabularyContext.hpp"

namespace ostrel {

class NemotronVocabularyBias {
public:
    static constexpr float weightCeiling = 6.0f;
    static constexpr float defaultBoost = 4.5f;

    struct Entry {
        std::vector<char32_t> pieceForm;
        float boost = 0;
    };
    struct Candidate {
        std::int64_t tokenId = 0;
        float boost = 0;
        bool operator==(const Candidate&) const = default;
    };
    // What `observe` changes: kept aside and put back by a caller that undoes a decode.
    struct MatchState {
        std::vector<char32_t> tail;
        std::optional<std::vector<Candidate>> cached;
    };

    // None when no term has a usable surface.
    static std::optional<NemotronVocabularyBias> make(const std::vector<CustomVocabularyTerm>& terms,
                                                      const std::map<std::int64_t, std::string>& pieces,
                                                      float defaultBoost);

    void observe(std::int64_t tokenId);
    void resetMatchState();
    const std::vector<Candidate>& candidates();

    MatchState matchState() const { return {tail_, cached_}; }
    void restoreMatchState(MatchState state);

    const std::vector<Entry>& entries() const noexcept { return entries_; }
    const std::map<std::int64_t, float>& freshStartCandidates() const noexcept { return freshStartCandidates_; }
    std::size_t tailCap() const noexcept { return tailCap_; }

    // Exposed for tests of the surface rules.
    static std::vector<std::string> usableSurfaces(const CustomVocabularyTerm& term, float defaultBoost);
    static std::vector<char32_t> pieceForm(const std::string& surface);
    static std::string normalise(const std::string& text);

private:
    struct TrieNode {
        std::map<char32_t, std::unique_ptr<TrieNode>> children;
        std::vector<std::size_t> entryIndices;
    };
    void accumulate(const Entry& entry, std::size_t offset, std::map<std::int64_t, float>& into) const;

    std::vector<Entry> entries_;
    std::shared_ptr<TrieNode> trieRoot_;
    std::map<std::int64_t, float> freshStartCandidates_;
    std::map<std::u32string, std::vector<std::int64_t>> idsByPiece_;
    std::map<std::int64_t, std::u32string> pieceById_;
    std::vector<char32_t> tail_;
    std::size_t tailCap_ = 0;
    std::optional<std::vector<Candidate>> cached_;
};

}  // namespace ostrel
