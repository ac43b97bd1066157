#include "fst/Engine.hpp"
#include "fst/Languages.hpp"
#include "fst/Sentences.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lexnorm::fst::driver {
namespace {

std::vector<std::string> pieces(std::string_view text, bool fullWidth = false) {
    std::vector<std::string> out;
    for (std::string_view p : sentencePieces(text, fullWidth)) out.emplace_back(p);
    return out;
}

TEST(FstSentences, CutsOnlyWhereNoTokenCanSpan) {
    using V = std::vector<std::string>;
    EXPECT_EQ(pieces("I have 12 apples. They are red!  Really? Yes"),
              (V{"I have 12 apples. ", "They are red!  ", "Really? ", "Yes"}));
    // A number before the stop may be a German ordinal or a year: no cut.
    EXPECT_EQ(pieces("Am 5. Mai kam er."), (V{"Am 5. Mai kam er."}));
    EXPECT_EQ(pieces("Born in 1905. Then"), (V{"Born in 1905. Then"}));
    // Capitals after a.m. are a time zone; a stop inside a word is not an end.
    EXPECT_EQ(pieces("At 9 a.m. EST we met. Ok"), (V{"At 9 a.m. EST we met. ", "Ok"}));
    EXPECT_EQ(pieces("see example.com now"), (V{"see example.com now"}));
    EXPECT_EQ(pieces(""), (V{""}));
    EXPECT_EQ(pieces("मेरे पास 12 सेब हैं। वे लाल हैं।"), (V{"मेरे पास 12 सेब हैं। ", "वे लाल हैं।"}));
    EXPECT_EQ(pieces("我有苹果。你呢？好", true), (V{"我有苹果。", "你呢？", "好"}));
    EXPECT_EQ(pieces("我有苹果。你呢", false), (V{"我有苹果。你呢"}));
}

// Classifying sentence by sentence gives the tag text of the whole text.
TEST(FstSentences, PiecesClassifyAsTheWhole) {
    const std::string text = "I have 12 apples. It costs $5.50 on 2024-01-05. Nothing here. Meet me at 9 a.m. EST. Bye";
    std::string joined;
    for (std::string_view p : sentencePieces(text, false)) {
        if (!joined.empty()) joined += ' ';
        joined += *engine::apply(*en::CLASSIFY, p);
    }
    EXPECT_EQ(joined, engine::apply(*en::CLASSIFY, text));
}

}  // namespace
}  // namespace lexnorm::fst::driver
