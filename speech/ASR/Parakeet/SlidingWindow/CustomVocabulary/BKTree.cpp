#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/BKTree.hpp"

#include <algorithm>

#include "speech/Shared/StringUtils.hpp"

namespace ostrel {

BKTree::BKTree(const std::vector<CustomVocabularyTerm>& terms) : termCount_(static_cast<int>(terms.size())) {
    std::vector<Pair> pairs;
    pairs.reserve(terms.size());
    for (const auto& term : terms) pairs.push_back({&term, term.textLowercased, StringUtils::characters(term.textLowercased)});
    root_ = buildTree(std::move(pairs));
}

std::unique_ptr<BKTree::Node> BKTree::buildTree(std::vector<Pair> pairs) {
    if (pairs.empty()) return nullptr;
    auto node = std::make_unique<Node>();
    node->term = *pairs.front().term;
    node->normalizedText = pairs.front().text;
    node->characters = pairs.front().characters;
    std::map<int, std::vector<Pair>> groups;
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        const int d = StringUtils::levenshteinDistance(pairs[i].characters, node->characters);
        groups[d].push_back(std::move(pairs[i]));
    }
    for (auto& [d, group] : groups) node->children[d] = buildTree(std::move(group));
    return node;
}

std::vector<BKTree::SearchResult> BKTree::search(const std::string& query, int maxDistance) const {
    std::vector<SearchResult> results;
    if (!root_) return results;
    const auto q = StringUtils::characters(StringUtils::lowercased(query));
    std::vector<const Node*> stack{root_.get()};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        const int d = StringUtils::levenshteinDistance(q, node->characters);
        if (d <= maxDistance) results.push_back({node->term, node->normalizedText, d});
        const int low = std::max(0, d - maxDistance), high = d + maxDistance;
        for (auto it = node->children.lower_bound(low); it != node->children.end() && it->first <= high; ++it)
            stack.push_back(it->second.get());
    }
    return results;
}

}  // namespace ostrel
