#include "speech/ITN/SymbolWords.hpp"
#include "speech/ITN/TextNormalizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ostrel::itn::Piece;
using ostrel::itn::spaceWords;
using ostrel::itn::symbolWords;
using platform::LexiconTagger;

namespace {

// Each symbol word of the text as "w" (a word) or "m" (the mark), in order.
std::string decisions(const std::string& text) {
    const auto pieces = spaceWords(text);
    LexiconTagger tagger(text);
    std::string out;
    for (const auto& s : symbolWords(pieces, tagger)) out += s.spokenAsMark ? 'm' : 'w';
    return out;
}

struct Case {
    const char* text;
    const char* expected;
};

}  // namespace

TEST(SymbolWords, SpaceWordsKeepTheirOffsets) {
    const std::string text = "  a  period.\tx ";
    const auto pieces = spaceWords(text);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].text, "a");
    EXPECT_EQ(pieces[0].offset, 2u);
    EXPECT_EQ(pieces[1].text, "period.\tx");
    EXPECT_EQ(pieces[1].offset, 5u);
    EXPECT_TRUE(spaceWords("").empty());
    EXPECT_TRUE(spaceWords("   ").empty());
}

// A symbol word after an ordinary noun of any kind, before a verb that makes the two a
// subject, is a word; at the end of what was said, the mark.
TEST(SymbolWords, NounsOfManyKindsBeforeEachSymbolWord) {
    const Case cases[] = {
        {"the grace period ends today", "w"},
        {"the waiting period is over", "w"},
        {"the trial period is thirty days", "w"},
        {"the cooling period lasts a week", "w"},
        {"the billing period ended", "w"},
        {"my lunch period was short", "w"},
        {"the em dash looks odd", "w"},
        {"the water pipe leaks", "w"},
        {"the hash browns were cold", "w"},
        {"the colon surgery went well", "w"},
        {"the slash key is broken", "w"},
        {"the plus side is the price", "w"},
        {"a long period", "w"},                      // an adjective after a determiner
        {"the trial period for new staff", "w"},     // a preposition after a determined noun
        {"the period ends at ten period", "wm"},     // each one where it stands
        {"put a comma here comma please", "wm"},
        {"I finished the report period", "m"},       // a determined noun at the end: the mark
        {"grace period ends today", "m"},            // no determiner: a verb in "s" is no proof
        {"the report period see you", "m"},          // a verb that does not agree
        {"we need milk comma eggs comma and bread", "mm"},
        {"we need the milk comma eggs", "m"},        // a list's comma before a noun in "s"
        {"the milk comma is here", "w"},             // but an auxiliary makes a subject of it
        // The nouns and adjectives before it are read back three words to the determiner.
        {"the big old black water pipe leaks", "w"},
        {"the big old black brown water pipe leaks", "m"},
    };
    for (const auto& c : cases) EXPECT_EQ(decisions(c.text), c.expected) << c.text;
}

// The marks that stay marks, and the words around them that make a symbol word a word.
TEST(SymbolWords, MarksSpokenAsCommandsStayMarks) {
    const Case cases[] = {
        {"call me period", "m"},
        {"meet me at ten period", "m"},              // a number ends a clause
        {"meet me at 10 period", "m"},
        {"yes period no period", "mm"},
        {"that is all period io is next", "m"},
        {"john dot smith", "m"},
        {"call me today period", "m"},
        {"dear sam comma new paragraph", "m"},
        {"is it ready question mark", "m"},
        {"open parenthesis optional close parenthesis", "mm"},
        {"wow exclamation point", "m"},
        {"wow exclamation mark", "m"},
        {"period", "m"},
        {"hello. period", "m"},                      // a mark before it opens a new clause
        {"dear sam, comma", "m"},
        {"well and slash or", "m"},
        {"the food was good period", "m"},           // an adjective no determiner opens
        {"the days are long semicolon we rest", "m"},
        {"wait ellipsis", "m"},
        // Words.
        {"the period of time", "w"},
        {"add dash of salt", "w"},                   // before "of"
        {"add a dash   of salt", "w"},
        {"dash office", "m"},                        // "office" is not "of"
        {"the period.", ""},                         // with a mark attached it is no symbol word
        {"a comma", "w"},
        {"is that a question mark", "w"},
        {"the question", ""},                        // only with its second word
        {"the exclamation", ""},
        {"an open bracket", "w"},
        {"two plus two", "w"},                       // a symbol after a number
        {"five dash six", "w"},
        {"five percent", "w"},
        {"ten colon", "w"},
        {"ten hyphen", "w"},
        {"ten semicolon", "m"},                      // a clause mark after a number
        {"ten ellipsis", "m"},
        {"ten comma", "m"},
        {"two question mark", "m"},
        {"a ten period of calm", "w"},
        {"PERIOD Period period", "mmm"},
    };
    for (const auto& c : cases) EXPECT_EQ(decisions(c.text), c.expected) << c.text;
}

// Every name, after a number and after an ordinary verb: a clause mark after a number is the
// mark (but for "colon", as in a time), a symbol a word; each clause mark counts as spoken.
TEST(SymbolWords, EveryNameAfterANumberAndAsACommand) {
    const char* const clauseMarks[] = {"period", "comma", "semicolon", "ellipsis", "question mark",
                                       "exclamation point", "exclamation mark", "open parenthesis",
                                       "close parenthesis", "left parenthesis", "right parenthesis", "open bracket",
                                       "close bracket", "left bracket", "right bracket"};
    const char* const symbols[] = {"colon", "dash", "hyphen", "slash", "dot", "plus", "hash", "pipe", "percent"};
    ostrel::TextNormalizer n;
    for (const char* m : clauseMarks) {
        EXPECT_EQ(decisions(std::string("ten ") + m), "m") << m;
        EXPECT_TRUE(n.speaksClauseMark(std::string("see ") + m)) << m;
    }
    for (const char* m : symbols) EXPECT_EQ(decisions(std::string("ten ") + m), "w") << m;
    EXPECT_TRUE(n.speaksClauseMark("see colon"));
    EXPECT_FALSE(n.speaksClauseMark("see dash"));
    EXPECT_FALSE(n.speaksClauseMark("see percent"));
}

// A mark at the end of the word before ends the clause: a determiner there no longer makes
// the symbol word a word.
TEST(SymbolWords, AMarkBeforeOpensANewClause) {
    for (const char* mark : {".", ",", "!", "?", ";", ":", ")", "]", "(", "[", "\""}) {
        EXPECT_EQ(decisions(std::string("the") + mark + " period"), "m") << mark;
        EXPECT_EQ(decisions(std::string("the ") + mark + "period"), "") << mark;  // attached: no symbol word
    }
    EXPECT_EQ(decisions("the \"period"), "");
    EXPECT_EQ(decisions("(the period"), "w");  // a mark opening the word before is not its end
}

// What each symbol word found is: where it starts, how many words, what kind of mark.
TEST(SymbolWords, EachFindingNamesItsWordsAndKind) {
    const std::string text = "ask a question mark dash now";
    const auto pieces = spaceWords(text);
    LexiconTagger tagger(text);
    const auto found = symbolWords(pieces, tagger);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].first, 2u);
    EXPECT_EQ(found[0].count, 2u);
    EXPECT_TRUE(found[0].clauseMark);
    EXPECT_FALSE(found[0].spokenAsMark);
    EXPECT_EQ(found[1].first, 4u);
    EXPECT_EQ(found[1].count, 1u);
    EXPECT_FALSE(found[1].clauseMark);
    EXPECT_TRUE(found[1].spokenAsMark);
    EXPECT_TRUE(ostrel::itn::opensSymbolWord("Question"));
    EXPECT_TRUE(ostrel::itn::opensSymbolWord("PIPE"));
    EXPECT_FALSE(ostrel::itn::opensSymbolWord("mark"));
    EXPECT_FALSE(ostrel::itn::opensSymbolWord("periods"));
}
