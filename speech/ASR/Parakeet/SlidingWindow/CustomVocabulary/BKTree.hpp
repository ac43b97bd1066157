#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/CustomVocabularyContext.hpp"

namespace ostrel {

// Burkhard-Keller tree of vocabulary terms keyed by the edit distance (in characters) of their
// lower-cased texts: finds the terms near a word without comparing it with every term.
class BKTree {
public:
    struct SearchResult {
        CustomVocabularyTerm term;
        std::string normalizedText;
        int distance = 0;
    };

    explicit BKTree(const std::vector<CustomVocabularyTerm>& terms);

    // Terms within maxDistance of the lower-cased query; the order is not defined.
    std::vector<SearchResult> search(const std::string& query, int maxDistance) const;
    bool isEmpty() const noexcept { return root_ == nullptr; }
    int count() const noexcept { return termCount_; }

private:
    struct Node {
        CustomVocabularyTerm term;
        std::string normalizedText;
        std::vector<std::string> characters;
        std::map<int, std::unique_ptr<Node>> children;
    };
    struct Pair {
        const CustomVocabularyTerm* term;
        std::string text;
        std::vector<std::string> characters;
    };
    static std::unique_ptr<Node> buildTree(std::vector<Pair> pairs);

    std::shared_ptr<const Node> root_;
    int termCount_ = 0;
};

}  // namespace ostrel
