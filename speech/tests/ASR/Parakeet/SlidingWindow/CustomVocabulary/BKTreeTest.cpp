#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/BKTree.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel {
namespace {

std::vector<std::pair<std::string, int>> found(const BKTree& tree, const std::string& query, int maxDistance) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& r : tree.search(query, maxDistance)) out.emplace_back(r.term.text, r.distance);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BKTree, SearchEqualsABruteForceFilterOnRandomTerms) {
    std::mt19937 random(7);
    const std::string letters = "abcdeé";
    auto word = [&] {
        std::string w;
        const int n = 1 + static_cast<int>(random() % 7);
        for (int k = 0; k < n; ++k) {
            const std::size_t pick = random() % 6;
            w += pick == 5 ? std::string("\u00e9") : std::string(1, letters[pick]);
        }
        if (random() % 5 == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        return w;
    };
    std::vector<CustomVocabularyTerm> terms;
    for (int k = 0; k < 300; ++k) terms.emplace_back(word());
    terms.emplace_back(terms[3].text);  // a duplicate
    const BKTree tree(terms);
    EXPECT_EQ(tree.count(), 301);
    for (int q = 0; q < 60; ++q) {
        const std::string query = word();
        for (const int maxDistance : {0, 1, 2, 3}) {
            std::vector<std::pair<std::string, int>> brute;
            for (const auto& t : terms) {
                const int d = StringUtils::levenshteinDistance(StringUtils::lowercased(query), t.textLowercased);
                if (d <= maxDistance) brute.emplace_back(t.text, d);
            }
            std::sort(brute.begin(), brute.end());
            EXPECT_EQ(found(tree, query, maxDistance), brute) << query << " within " << maxDistance;
        }
    }
}

TEST(BKTree, CaseDuplicatesCharactersAndEmptyTrees) {
    const BKTree tree({CustomVocabularyTerm("Kafka"), CustomVocabularyTerm("kafka"), CustomVocabularyTerm("Caf\u00e9"),
                       CustomVocabularyTerm("Kayak")});
    EXPECT_EQ(found(tree, "KAFKA", 0), (std::vector<std::pair<std::string, int>>{{"Kafka", 0}, {"kafka", 0}}));
    // A decomposed accent is still one character.
    EXPECT_EQ(found(tree, "cafe\u0301", 0), (std::vector<std::pair<std::string, int>>{{"Caf\u00e9", 0}}));
    EXPECT_EQ(found(tree, "cafe", 1), (std::vector<std::pair<std::string, int>>{{"Caf\u00e9", 1}}));
    EXPECT_TRUE(tree.search("kafka", -1).empty());
    const BKTree empty({});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.count(), 0);
    EXPECT_TRUE(empty.search("x", 5).empty());
    EXPECT_FALSE(tree.isEmpty());
}

}  // namespace
}  // namespace ostrel
