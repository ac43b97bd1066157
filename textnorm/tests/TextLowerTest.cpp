#include <gtest/gtest.h>

#include "common/text.hpp"

using lexnorm::text::lower;

// Marks and placeholders between words keep their bytes and do not stop the letters around
// them from being lower-cased; any other non-ASCII text gets the full Unicode mapping.
TEST(TextLower, CaselessMarksBetweenWordsAndFullMapping) {
    EXPECT_EQ(lower("Two \u2038AND Five"), "two \u2038and five");
    EXPECT_EQ(lower("ONE\u2039SECOND \uE000 Dash"), "one\u2039second \uE000 dash");
    EXPECT_EQ(lower("\u00C4RGER \u2038Und"), "\u00E4rger \u2038und");
    EXPECT_EQ(lower("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");  // final sigma
    EXPECT_EQ(lower(""), "");
}
