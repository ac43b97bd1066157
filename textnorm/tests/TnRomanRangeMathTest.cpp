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
        // every letter's value, in either case after a chapter word
        {"Chapter L", "Chapter fifty"}, {"Chapter M", "Chapter one thousand"}, {"Chapter C", "Chapter one hundred"},
        {"Chapter X", "Chapter ten"}, {"Paragraph XLII", "Paragraph forty two"}, {"Class IVX", "Class four"},
        {"PART IV", "PART four"}, {"article ii", "article two"}, {"class iv", "class four"},
        {"Louis MCM", "Louis one thousand nine hundredth"}, {"Henry IIx", nullptr}, {"HeNry VIII", nullptr},
        // after a name: a numeral of two letters or more, and a name of two letters or more
        {"X II", nullptr}, {"Jo II", "Jo second"}, {"Henry VI", "Henry sixth"},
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
        // a well-formed lower-case numeral runs from 1 to 3999
        {"chapter cm", "chapter nine hundred"}, {"chapter xc", "chapter ninety"}, {"chapter xl", "chapter forty"},
        {"chapter ix", "chapter nine"}, {"chapter l", "chapter fifty"}, {"chapter m", "chapter one thousand"},
        {"chapter mcmxc", "chapter one thousand nine hundred ninety"},
        {"chapter mmmcmxcix", "chapter three thousand nine hundred ninety nine"}, {"chapter mmmm", nullptr},
        {"Chapter MMMM", "Chapter four thousand"},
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
        {"2 + 2", "two plus two"}, {"+2", nullptr}, {"a+2", nullptr}, {"3 x 4", "three x four"}, {"3xa", nullptr},
        // every currency sign opens a money range
        {"\u00A35-\u00A310", "five pounds to ten pounds"}, {"\u20AC5-\u20AC10", "five euros to ten euros"},
        {"\u00A55-\u00A510", "five yen to ten yen"}, {"\u20A95-\u20A910", "five won to ten won"}, {"$5-$abc", nullptr},
        {"9am-5pm", "nine AM to five PM"}, {"a-10 kg", nullptr}, {"'80s-90s", "eighties to nineties"},
        // only a four-digit left side is a year
        {"199-2000", "one hundred and ninety nine - two thousand"}, {"1990-5", "nineteen ninety to five"},
        {"1990-123456", "nineteen ninety to one two three four five six"}, {"5-a", nullptr},
        // three digits from 2 on, a hyphen and four digits not ending in 00 are a local telephone number
        {"555-1234", nullptr}, {"200-1234", nullptr}, {"555-1201", nullptr},
        {"555-1200", "five hundred and fifty five - one thousand two hundred"},
        {"100-1234", "one hundred - one thousand two hundred and thirty four"},
        {"555\u20131234", "five hundred and fifty five - one thousand two hundred and thirty four"},
        {"555-12345", "five hundred and fifty five - one two three four five"},
        {"55-1234", "fifty five - one thousand two hundred and thirty four"},
        {"555-123", "five hundred and fifty five - one hundred and twenty three"},
        {"555 -1234", "five hundred and fifty five - one thousand two hundred and thirty four"},
        {"555-1230", nullptr}, {"555-0100", nullptr}, {"555-0123", nullptr}, {"999-0000", nullptr},
        {"555-1000", "five hundred and fifty five - one thousand"}, {"5,5-1234", "fifty five - one thousand two hundred and thirty four"},
        {"555-1,23", "five hundred and fifty five - one hundred and twenty three"},
        // a side that is empty, or only the blanks that end the span, makes no range
        {"5- ", nullptr}, {"5+ ", nullptr},
        // a fraction is a side of a number range as a whole number is
        {"1/2-3", "one half - three"}, {"3-1/2", "three - one half"}, {"1/2-3/4", "one half - three quarters"},
        {"1 1/2-2", "one and a half - two"}, {"1/2-1 kg", "one half to one kilogram"}, {"1/2-a", nullptr},
        {"a/2-3", nullptr}, {"1/2-1/", nullptr},
        // a hyphen that opens the text is the left side's minus sign
        {"-5-10", "minus five - ten"}, {"-1/2-1/2", "minus one half - one half"}, {"-5", nullptr}, {"-5-", nullptr},
        {"--5", nullptr}, {"5--3", "five - minus three"},
        // an en dash joins the sides as a hyphen does
        {"10\u201320", "ten - twenty"}, {"10 \u2013 20", "ten - twenty"}, {"2010\u20132015", "twenty ten to twenty fifteen"},
        {"$5\u2013$10", "five dollars to ten dollars"}, {"9:00\u201317:00", "nine o'clock to seventeen o'clock"},
        {"5\u201310 kg", "five to ten kilograms"}, {"\u20135", nullptr}, {"5\u2013", nullptr},
        {"-5\u201310", "minus five - ten"},
        // an hour before a time with its period shares that period; an ordinal is a side too
        {"5-7pm", "five to seven PM"}, {"10-11am", "ten to eleven AM"}, {"1-2 pm", "one to two PM"},
        {"24-1am", "twenty four to one AM"}, {"1-2pm", "one to two PM"}, {"09-10am", "nine to ten AM"},
        {"0-2pm", nullptr}, {"25-2pm", nullptr}, {"123-2pm", nullptr}, {"a-2pm", nullptr}, {"009-10am", "nine to ten AM"},
        {"99999999999-1pm", nullptr},
        {"1st-3rd", "first - third"}, {"1st-3", "first - three"}, {"2nd-a", nullptr},
    });
}

TEST(TnMath, WorkedExamples) {
    expectTable(math::parse, {
        {"2+2=4", "two plus two equals four"}, {"x=5", "x equals five"},
        {"10/2=5", "ten divided by two equals five"}, {"-3+5=2", "minus three plus five equals two"},
        {"2*3=6", "two times three equals six"},
        {"3.5*2=7", nullptr}, {"E=mc2", nullptr}, {"2+2", nullptr}, {"=", "equals"},
        {"2-1=1", "two minus one equals one"}, {"a = b", "a equals b"}, {"99999999999999999999=1", nullptr},
        {"2=2.", nullptr},
        // any Unicode white space parts the pieces; a letter beyond ASCII is no piece
        {"2\u3000+\u00A02=4", "two plus two equals four"}, {"x\u00E9=5", nullptr}, {"\u00E9=5", nullptr},
    });
}
