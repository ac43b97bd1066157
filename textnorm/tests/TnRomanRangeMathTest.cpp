#include "TnCases.hpp"

#include "tn/en/Math.hpp"
#include "tn/en/Range.hpp"
#include "tn/en/Roman.hpp"

using namespace lexnorm::tn::en;
using tncases::expectTable;

TEST(TnRoman, WorkedExamples) {
    expectTable(roman::parse, {
        {"Chapter IV", "Chapter four"}, {"chapter iv", "chapter four"}, {"Section V", "Section five"},
        {"Part IIII", "Part four"}, {"Article IC", "Article ninety nine"},
        {"Henry VIII", "Henry eighth"}, {"Elizabeth II", "Elizabeth second"}, {"Louis XIV", "Louis fourteenth"}, {"Henry V", nullptr},
        {"HENRY VIII", nullptr}, {"World War II", nullptr}, {"Chapter", nullptr}, {"Chapter 4", nullptr},
    });
}

TEST(TnRoman, OrdinaryWordsAfterANameAreNotNumerals) {
    // Lower-case words made of numeral letters are words, not numbers.
    expectTable(roman::parse, {
        {"We did", nullptr}, {"Hello mix", nullptr}, {"Go civil", nullptr}, {"Henry viii", nullptr},
        // after a chapter word a lower-case numeral must be well formed
        {"part ill", nullptr}, {"Class civil", nullptr}, {"Section mid", nullptr}, {"chapter xiv", "chapter fourteen"},
        {"chapter iiii", nullptr}, {"Chapter IIII", "Chapter four"},
        {"chapter vi", "chapter six"}, {"chapter iii", "chapter three"},
        {"part d", "part five hundred"}, {"part dc", "part six hundred"}, {"part cd", "part four hundred"},
        // "I" after a lower-case word is the pronoun
        {"part I", nullptr}, {"Part I", "Part one"},
    });
}

TEST(TnRange, WorkedExamples) {
    expectTable(range::parse, {
        {"2+2", "two plus two"}, {"3x4", "three x four"}, {"3X4", nullptr}, {"5-10", "five - ten"},
        {"2+a", nullptr},
        {"$5-$10", "five dollars to ten dollars"}, {"5-10 kg", "five to ten kilograms"}, {"$5-10", nullptr},
        {"9:00-17:00", "nine o'clock to seventeen o'clock"},
        {"1990-2000", "nineteen ninety to two thousand"}, {"1990-95", "nineteen ninety to ninety five"},
        {"2010-2015", "twenty ten to twenty fifteen"}, {"1980s-1990s", "nineteen eighties to nineteen nineties"},
        {"'80s-'90s", "eighties to nineties"}, {"1995s-2000s", nullptr},
        {"mid-1990s", "mid nineteen nineties"}, {"mid-January 5", "mid january fifth"}, {"mid-air", nullptr},
        {"a-b", nullptr},
        // a side that is empty, or only the blanks that end the span, makes no range
        {"5- ", nullptr}, {"5+ ", nullptr},
    });
}

TEST(TnMath, WorkedExamples) {
    expectTable(math::parse, {
        {"2+2=4", "two plus two equals four"}, {"x=5", "x equals five"},
        {"10/2=5", "ten divided by two equals five"}, {"-3+5=2", "minus three plus five equals two"},
        {"2*3=6", "two times three equals six"},
        {"3.5*2=7", nullptr}, {"E=mc2", nullptr}, {"2+2", nullptr}, {"=", "equals"},
    });
}
