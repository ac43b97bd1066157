#include "TnCases.hpp"

#include "tn/en/Whitelist.hpp"
#include "tn/en/Word.hpp"

using namespace lexnorm::tn::en;
using tncases::expectTable;

TEST(TnWhitelist, WorkedExamples) {
    expectTable(whitelist::parse, {
        {"Dr.", "doctor"}, {"dr.", nullptr}, {"DR.", nullptr}, {"Prof", nullptr},
        {"Prof.", "professor"}, {"401(k)", "four oh one k"}, {"tv", "TV"}, {"ssn", "SSN"},
        {"e.g.", "for example"}, {"i.e.", "that is"}, {"vs", "versus"}, {" Mr. ", "mister"},
        {"U.S.A.", "USA"}, {"U. S.", "US"}, {"J.R.R.", "JRR"}, {"A.", nullptr}, {"u.s.", nullptr},
        {"U.K.s", nullptr}, {"hello", nullptr},
        {"A.B", "AB"}, {"A B.", "AB"}, {". U.S.", nullptr}, {"AB.C.", nullptr}, {"A.b.", nullptr}, {"Mrs", "misses"},
        // each initial takes one full stop: a second one belongs to the sentence
        {"U.K..", nullptr}, {"U..K", nullptr}, {"U.K. .", "UK"},
    });
}

TEST(TnWord, WorkedExamples) {
    expectTable(word::parse, {
        {"Room#", "Room hash"}, {"AT&T", "AT and T"}, {"#1", "hash one"}, {"5%", "five percent"},
        {"50%", "five zero percent"}, {"a_b", "a underscore b"}, {"x^2", "x circumflex two"},
        {"mp3", "mp three"}, {"iPhone12", "iPhone one two"}, {"3d", "three d"},
        {"C\u00A9", "C copyright"}, {"\u20AC5", "euro five"},
        {"R2D2", nullptr}, {"B2B", nullptr}, {"3D", nullptr}, {"hello", nullptr}, {"123", nullptr},
        {"and/or", nullptr}, {"AND/OR", nullptr}, {"e-mail", nullptr}, {"caf\u00E9", nullptr},
        {"two words", nullptr}, {"", nullptr},
        // every symbol word, at the end of a token
        {"x#", "x hash"}, {"x$", "x dollar"}, {"x%", "x percent"}, {"x&", "x and"}, {"x*", "x asterisk"},
        {"x+", "x plus"}, {"x/", "x slash"}, {"x=", "x equal sign"}, {"x@", "x at"}, {"x^", "x circumflex"},
        {"x_", "x underscore"}, {"x|", "x vertical bar"}, {"x~", "x tilde"}, {"x\u00A3", "x pound"}, {"x\u00A5", "x yen"},
        {"x\u00A7", "x section"}, {"x\u00A9", "x copyright"}, {"x\u00AE", "x registered trademark"},
        {"x\u00B0", "x degree"}, {"x\u00BA", "x degree"}, {"x\u20A9", "x won"}, {"x\u20AC", "x euro"},
        {"x\u2122", "x trademark"}, {"x\u00A6", nullptr},
        // a symbol before a letter or digit, letters and digits with a lower-case letter
        {"#a", "hash a"}, {"a#b", "a hash b"}, {"A3b", "A three b"}, {"Ab3", "Ab three"}, {"AB3", nullptr}, {"and/OR", nullptr},
    });
}
