#include "app/Engine/ControlPieces.hpp"

#include <gtest/gtest.h>

using namespace wendlow;

TEST(ControlPieces, AreNeverTypedAndOrdinaryTextIsKept) {
    struct Case {
        std::string text, typed;
    };
    for (const Case& c : std::vector<Case>{
             {"<unk><unk><unk>", ""},
             {"please <unk> write it", "please write it"},
             {"<s> hello world </s>", "hello world"},
             {"<|nospeech|><pad>", ""},
             {"a < b and c > d", "a < b and c > d"},
             {"x<y>z", "xz"},
             {"<>, <a b>, <\u00e9>", "<>, <a b>, <\u00e9>"},
             {"  two  spaces stay  ", "  two  spaces stay  "},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(withoutControlPieces({c.text, {}}).text, c.typed);
    }
}

TEST(ControlPieces, AreDroppedFromTheTokens) {
    Transcript t{"hi <unk>", {{"\u2581hi", 0, 0.2, 1}, {"\u2581<unk>", 0.2, 0.4, 1}, {"<unk>", 0.4, 0.5, 1},
                              {"<", 0.5, 0.6, 1}}};
    const Transcript out = withoutControlPieces(t);
    EXPECT_EQ(out.text, "hi");
    ASSERT_EQ(out.tokens.size(), 2u);
    EXPECT_EQ(out.tokens[0].token, "\u2581hi");
    EXPECT_EQ(out.tokens[1].token, "<");
    EXPECT_TRUE(isControlPiece("\u2581<unk>"));
    EXPECT_FALSE(isControlPiece("\u2581unk"));
}
