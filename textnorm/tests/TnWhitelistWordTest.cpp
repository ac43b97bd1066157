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
    });
}
