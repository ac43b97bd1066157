#include "fst/Driver.hpp"
#include "fst/Engine.hpp"
#include "fst/Languages.hpp"

#include <gtest/gtest.h>

namespace lexnorm::fst {
namespace {

TEST(FstEnglish, ClassifiesIntoTheTagLanguage) {
    EXPECT_EQ(engine::apply(*en::CLASSIFY, "I have 12 apples."),
              R"(tokens { name: "I" } tokens { name: "have" } tokens { cardinal { integer: "twelve" } } tokens { name: "apples." })");
    EXPECT_EQ(engine::apply(*en::CLASSIFY, "$5.50"),
              R"(tokens { money { integer_part: "five" currency_maj: "dollars" fractional_part: "fifty" currency_min: "cents" preserve_order: true } })");
    EXPECT_EQ(engine::apply(*en::CLASSIFY, "2024-01-05."),
              R"(tokens { date { year: "twenty twenty four" month: "january" day: "five" } } tokens { name: "." })");
}

TEST(FstEnglish, TheDateIsSpokenByItsFourthCandidate) {
    const std::vector<driver::Field> tokens =
        driver::TagParser(*engine::apply(*en::CLASSIFY, "2024-01-05")).fields();
    ASSERT_EQ(tokens.size(), 1u);
    const std::vector<std::string> candidates = driver::permute({tokens[0]});
    ASSERT_EQ(candidates.size(), 6u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(engine::apply(*en::VERBALIZE, candidates[k]), std::nullopt) << k;
    EXPECT_EQ(engine::apply(*en::VERBALIZE, candidates[3]), "january fifth twenty twenty four");
}

TEST(FstEnglish, AmpersandIsSpokenAnd) {
    EXPECT_EQ(en::normalize("AT&T"), "AT and T");
    EXPECT_EQ(en::normalize("Call AT&T."), "Call AT and T.");
    EXPECT_EQ(en::normalize("Tom & Jerry, R&D"), "Tom and Jerry, R and D");
    EXPECT_EQ(en::normalize("rock&roll"), "rock&roll");  // not between capitals: a word as written
}

TEST(FstEnglish, WorkedExamples) {
    EXPECT_EQ(en::normalize("I have 12 apples."), "I have twelve apples.");
    EXPECT_EQ(en::normalize("It costs $5.50 on 2024-01-05."),
              "It costs five dollars fifty cents on january fifth twenty twenty four.");
    EXPECT_EQ(en::normalize("Hello , world"), "Hello , world");
}

TEST(FstEnglish, Classes) {
    struct Case {
        const char* written;
        const char* spoken;
    };
    const Case cases[] = {
        // cardinal
        {"0", "zero"},
        {"5", "five"},
        {"-5", "minus five"},
        {"1234", "twelve thirty four"},  // four digits are read as a year, as the rules read them
        {"1,234", "one thousand two hundred and thirty four"},
        {"12345", "one two three four five"},
        {"12,345", "twelve thousand three hundred and forty five"},
        {"1,000,000", "one million"},
        {"2,019", "two thousand nineteen"},
        {"007", "zero zero seven"},
        {"5 million", "five million"},
        // ordinal
        {"1st", "first"},
        {"2nd", "second"},
        {"21st", "twenty first"},
        {"111th", "one hundred eleventh"},
        {"100th", "one hundredth"},
        // decimal
        {"3.14", "three point one four"},
        {".5", "point five"},
        {"-2.5", "minus two point five"},
        {"1.5 million", "one point five million"},
        // fraction
        {"1/2", "one half"},
        {"3/4", "three quarters"},
        {"2/3", "two thirds"},
        {"5/8", "five eighths"},
        {"1 1/2", "one and a half"},
        {"2 3/4", "two and three quarters"},
        {"1 1/3", "one and one third"},
        // money
        {"$1", "one dollar"},
        {"$5", "five dollars"},
        {"$1.01", "one dollar one cent"},
        {"$2.5", "two dollars fifty cents"},
        {"$0.99", "ninety nine cents"},
        {"$3.00", "three dollars"},
        {"$1,234.56", "one thousand two hundred and thirty four dollars fifty six cents"},
        {"$1.5 million", "one point five million dollars"},
        {"$10k", "ten thousand dollars"},
        {"£2.50", "two pounds fifty pence"},
        {"€3", "three euros"},
        {"¥100", "one hundred yen"},
        // measure
        {"5 km", "five kilometers"},
        {"1 km", "one kilometer"},
        {"5km", "five kilometers"},
        {"2.5 kg", "two point five kilograms"},
        {"50%", "fifty percent"},
        {"5°C", "five degrees Celsius"},
        {"5m", "five m"},  // a one-letter unit needs a space: read as a serial number, as the rules read it
        // date
        {"2024-12-25", "december twenty fifth twenty twenty four"},
        {"12/25/2024", "december twenty fifth twenty twenty four"},
        {"25/12/2024", "the twenty fifth of december twenty twenty four"},
        {"January 5, 2024", "january fifth, twenty twenty four"},
        {"Jan 5", "january fifth"},
        {"5 January 2024", "the fifth of january twenty twenty four"},
        {"Sept. 1st", "september first"},
        {"1990-06-01", "june first nineteen ninety"},
        {"2024/01/05", "january fifth twenty twenty four"},
        {"2005-06-01", "june first two thousand five"},
        // time
        {"12:30", "twelve thirty"},
        {"12:00", "twelve o'clock"},
        {"9:05", "nine oh five"},
        {"9:05 am", "nine oh five AM"},
        {"9:00 P.M.", "nine PM"},
        {"5pm", "five PM"},
        {"10:30 EST", "ten thirty EST"},
        {"10:00 utc", "ten o'clock UTC"},
        {"1:02:03", "one hour two minutes and three seconds"},
        {"12:00:00", "twelve hours zero minutes and zero seconds"},
        {"24:00", "24:00"},
        // telephone
        {"555-123-4567", "five five five, one two three, four five six seven"},
        {"(555) 123-4567", "five five five, one two three, four five six seven"},
        {"+1 (555) 123-4567", "plus one, five five five, one two three, four five six seven"},
        {"555-123-4567 ext. 12", "five five five, one two three, four five six seven, extension one two"},
        // groups parted by blanks or dots, a bracketed area code also by nothing
        {"555 123 4567", "five five five, one two three, four five six seven"},
        {"555.123.4567", "five five five, one two three, four five six seven"},
        {"(555)123-4567", "five five five, one two three, four five six seven"},
        {"(555) 123 4567", "five five five, one two three, four five six seven"},
        {"Call me at +1 555 123 4567.", "Call me at plus one, five five five, one two three, four five six seven."},
        {"1 800 555 1212", "one, eight zero zero, five five five, one two one two"},
        {"555 1234", "five five five, one two three four"},
        // seven digits parted by a dot stay a decimal
        {"555.1234", "five hundred and fifty five point one two three four"},
        // other countries' groups after a country code
        {"+44 20 7946 0958", "plus four four, two zero, seven nine four six, zero nine five eight"},
        {"+33 1 23 45 67 89", "plus three three, one, two three, four five, six seven, eight nine"},
        {"+49 30 1234567", "plus four nine, three zero, one two three four five six seven"},
        // a leading 1 is the country code, the groups are read digit by digit
        {"Call 1-800-555-1212 now.", "Call one, eight zero zero, five five five, one two one two now."},
        {"1 800-555-1212", "one, eight zero zero, five five five, one two one two"},
        {"1-800 pages", "one-eight hundred pages"},
        // electronic
        {"john.doe@example.com", "john dot doe at example dot com"},
        {"https://example.com/docs", "HTTPS colon slash slash example dot com slash docs"},
        {"www.example.co.uk", "WWW dot example dot co dot UK"},
        {"node.js", "node.js"},
        // measures per unit
        {"60/s", "sixty per second"},
        {"5 km/s", "five kilometers per second"},
        {"1 m/s", "one meter per second"},
        // serial numbers: runs of letters kept, digit runs as numbers or digit by digit
        {"B-52", "B-fifty two"},
        {"COVID-19", "COVID-nineteen"},
        {"R2D2", "R two D two"},
        {"x86", "x eighty six"},
        {"A123", "A one two three"},
        {"A07", "A zero seven"},
        {"A100", "A one hundred"},
        {"AB-12-C3", "AB-twelve-C three"},
        {"#1234", "hash one thousand two hundred thirty four"},
        {"#12345", "hash one two three four five"},
        {"A1", "A1"},  // capitals and a final 0, 1 or 2 stay a word
        {"XYZ0", "XYZ0"},
        {"A3", "A three"},
        // street addresses
        {"123 Main St", "one twenty three Main Street"},
        {"1905 N 5th Ave", "nineteen zero five North fifth Avenue"},
        {"42 Elm St, Springfield, IL 62701", "forty two Elm Street, Springfield, Illinois six two seven zero one"},
        {"123 main st", "one twenty three main Street"},
        {"12345 Oak Ave", "one hundred twenty three forty five Oak Avenue"},
        {"2005 Pine Rd", "two thousand five Pine Road"},
        {"1100 Bay Blvd", "eleven hundred Bay Boulevard"},
        {"3000 Elm Dr", "three thousand Elm Drive"},
        // ranges ("5-10" keeps the input's spacing around its hyphen)
        {"5-10", "five-ten"},
        {"5-10 kg", "five to ten kilograms"},
        {"9:00-17:00", "nine o'clock to seventeen o'clock"},
        {"1980s-1990s", "nineteen eighties to nineteen nineties"},
        {"'80s-'90s", "eighties to nineties"},
        {"mid-January 5", "mid january fifth"},
    };
    for (const Case& c : cases) EXPECT_EQ(en::normalize(c.written), c.spoken) << c.written;
}

// The first and last value each class reads, and the first it does not.
TEST(FstEnglish, TheBoundsOfEachClass) {
    struct Case {
        const char* written;
        const char* spoken;
    };
    const Case cases[] = {
        // cardinals: "and" before the last two digits, groups up to trillions
        {"101", "one hundred and one"},
        {"110", "one hundred and ten"},
        {"1,000,000,000,000", "one trillion"},
        {"1,000,000,000,000,000", "1,000,000,000,000,000"},
        {"1,234,567,890", "one billion two hundred thirty four million five hundred sixty seven thousand eight hundred and ninety"},
        {"0123456789", "zero one two three four five six seven eight nine"},
        {"07", "zero seven"},
        {"010/05/2024", "zero one zero/zero five/two thousand twenty four"},
        // four digits alone are read as a year, from 1000 to 2099 (not the round hundreds)
        {"1001", "ten oh one"},
        {"1000", "one thousand"},
        {"2000", "two thousand"},
        {"2009", "two thousand nine"},
        {"2010", "twenty ten"},
        {"2099", "twenty ninety nine"},
        {"2101", "two thousand one hundred and one"},
        {"999", "nine hundred and ninety nine"},
        // money: cents are two digits, one digit is tenths
        {"$1.05", "one dollar five cents"},
        {"$2.9", "two dollars ninety cents"},
        {"$2.1", "two dollars ten cents"},
        {"$2.10", "two dollars ten cents"},
        {"$.99", "ninety nine cents"},
        {"$5.00", "five dollars"},
        {"$5M", "five million dollars"},
        {"$2B", "two billion dollars"},
        {"$3K", "three thousand dollars"},
        {"3rd", "third"},
        // times: hours 0 to 23, minutes with "oh" below ten, seconds up to 59
        {"9:09", "nine oh nine"},
        {"9:10", "nine ten"},
        {"0:00", "zero o'clock"},
        {"23:59", "twenty three fifty nine"},
        {"0:59:59", "zero hours fifty nine minutes and fifty nine seconds"},
        {"23:00:00", "twenty three hours zero minutes and zero seconds"},
        {"2:01:02", "two hours one minute and two seconds"},
        {"3:02:01", "three hours two minutes and one second"},
        // fractions: "one" takes the singular denominator
        {"1/4", "one quarter"},
        {"3/2", "three halves"},
        {"2/5", "two fifths"},
        {"1/10", "one tenth"},
        {"0/5", "zero fifths"},
        {"$.5 million", "point five million dollars"},
        // marks around a number are tokens of their own, joined again
        {"(5)", "(five)"},
        {"[5]", "[five]"},
        {"5?", "five?"},
        {"5!", "five!"},
        {"5:", "five:"},
        {"5;", "five;"},
        {"12pm", "twelve PM"},
        {"13pm", "thirteen pm"},
        {"1am", "one AM"},
        {"12 AM", "twelve AM"},
        {"10 a.m.", "ten AM"},
        {"3 A.M.", "three AM"},
        {"0pm", "zero pm"},
        {"9:60", "9:60"},
        {"0:60", "0:60"},
        {"1:60:00", "1:60:00"},
        {"1:00:60", "1:00:60"},
        // telephone numbers: seven and ten digits, a country code, extensions of up to six digits
        {"555-1234", "five five five, one two three four"},
        {"555 123-4567", "five five five, one two three, four five six seven"},
        {"+44-555-1234", "plus four four, five five five, one two three four"},
        {"555-123-4567 x123", "five five five, one two three, four five six seven, extension one two three"},
        {"555-123-4567 ext 123456", "five five five, one two three, four five six seven, extension one two three four five six"},
        {"555-123-4567 ext 1234567", "five five five, one two three, four five six seven ext one two three four five six seven"},
        // dates: years 1000 to 2999, months 1 to 12, days 1 to 31 (13 and over first: the day)
        {"1000-01-05", "january fifth one thousand"},
        {"2999-12-31", "december thirty first twenty nine ninety nine"},
        {"3000-01-01", "three thousand-zero one-zero one"},
        {"999-01-01", "nine hundred ninety nine-zero one-zero one"},
        {"2024-13-01", "two thousand twenty four-thirteen-zero one"},
        {"2024-12-32", "two thousand twenty four-twelve-thirty two"},
        {"2024-02-09", "february ninth twenty twenty four"},
        {"13/05/2024", "the thirteenth of may twenty twenty four"},
        {"12/05/2024", "december fifth twenty twenty four"},
        {"32/12/2024", "thirty two/twelve/two thousand twenty four"},
        {"Jan. 5", "january fifth"},
        {"may 3", "may three"},  // a month name is capitalised
        {"5 Sept 2024", "the fifth of september twenty twenty four"},
        // decades and eras
        {"1000s", "one thousands"},
        {"2990s", "twenty nine nineties"},
        {"3000s", "three thousand s"},
        {"990s", "nine nine zero s"},
        {"1990 s", "nineteen nineties"},
        {"'10s", "tens"},
        {"90s", "nineties"},
        {"100s", "one hundred s"},
        {"1 AD", "one AD"},
        {"2999 AD", "twenty nine ninety nine AD"},
        {"44 B.C.", "forty four BC"},
        {"800 ad", "eight hundred AD"},
        // roman numerals: 1 to 3999, after a chapter word or a name
        {"Part MMMCMXCIX", "Part three thousand nine hundred ninety nine"},
        {"Part MMMM", "Part MMMM"},
        {"Chapter CDXLIV", "Chapter four hundred forty four"},  // every part of a numeral
        {"Chapter DCLXVI", "Chapter six hundred sixty six"},
        {"Part MCDXCIV", "Part one thousand four hundred ninety four"},
        {"Louis XLIX", "Louis forty ninth"},
        {"Section iv", "Section four"},
        {"Louis XIV", "Louis fourteenth"},
        {"Henry I", "Henry I"},
        // serial numbers: round numbers up to twelve zeros, up to four digits alone
        {"A1000000000000", "A one trillion"},
        {"A10000000000000", "A10000000000000"},
        {"A99", "A ninety nine"},
        {"A90", "A ninety"},
        {"A101", "A one zero one"},
        {"A010", "A zero one zero"},
        {"#0", "hash zero"},
        {"#9999", "hash nine thousand nine hundred ninety nine"},
        {"#10000", "hash one zero zero zero zero"},
        {"#00123", "hash zero zero one two three"},
        {"AB/12", "AB/twelve"},
        {"A@3", "A at three"},
        // addresses and links: every symbol of a user name and a path is said
        {"john_doe+x@ex-ample.com", "john underscore doe plus x at ex dash ample dot com"},
        {"ftp://files.example.org/a_b-c.d", "FTP colon slash slash files dot example dot org slash a underscore b dash c dot d"},
        {"http://www.example.com/", "HTTP colon slash slash WWW dot example dot com slash"},
        {"Mr. and Mrs. Smith", "mister and misses Smith"},
        {"e.g. this", "for example this"},
        // small equations
        {"6*7=42", "six times seven equals forty two"},
        {"8/2=4", "eight divided by two equals four"},
        {"5-3=2", "five minus three equals two"},
        {"x=5", "x equals five"},
        {"-3+5=2", "minus three plus five equals two"},
        {"1990-95", "nineteen ninety to ninety five"},
        // street addresses: house numbers as years are read, up to three street words, a city of up to three
        {"9 Main St", "nine Main Street"},
        {"100 Main St", "one hundred Main Street"},
        {"110 Main St", "one ten Main Street"},
        {"1000 Main St", "one thousand Main Street"},
        {"99000 Oak Ave", "ninety nine thousand Oak Avenue"},
        {"100000 Oak Ave", "one zero zero zero zero zero Oak Ave"},
        {"05 Main St", "zero five Main saint"},
        {"2009 Oak Ave", "two thousand nine Oak Avenue"},
        {"2010 Oak Ave", "twenty ten Oak Avenue"},
        {"20 Oak Ave", "twenty Oak Avenue"},
        {"1 NW 2nd St", "one Northwest second Street"},
        {"1 Elm Dr, Austin, TX", "one Elm Drive, Austin, Texas"},
        {"1 Elm Dr, New York City, NY 10001", "one Elm Drive, New York City, New York one zero zero zero one"},
        {"1 Elm Dr, Salt Lake City Town, UT", "one Elm Drive, Salt Lake City Town, UT"},
        {"1 a b c St", "one a b c Street"},
        {"1 a b c d St", "one a b c d saint"},
    };
    for (const Case& c : cases) EXPECT_EQ(en::normalize(c.written), c.spoken) << c.written;
}

TEST(FstEnglish, TextAroundTheTokensIsKept) {
    struct Case {
        const char* written;
        const char* spoken;
    };
    const Case cases[] = {
        {"Meet me at 9:05 am (EST) on Jan 5.", "Meet me at nine oh five AM (EST) on january fifth."},
        {"I paid $5, then $3.", "I paid five dollars, then three dollars."},
        {"\"12\" is a number", "\"twelve\" is a number"},
        {"  spaced   out  12  ", "spaced out twelve"},
        {"it ' s 5", "it ' s five"},  // the post-process join is undone: the input had the spaces
        {"no numbers here!", "no numbers here!"},
        {"caf\xC3\xA9 12 \xE4\xB8\xAD", "caf\xC3\xA9 twelve \xE4\xB8\xAD"},
        {"say \"hi\" 2", "say \"hi\" two"},
        {"a\"b 3", "a\"b three"},
        {"line one 1\nline two 2", "line one one line two two"},  // line breaks and tabs separate words
        {"tab\t5 km", "tab five kilometers"},
    };
    for (const Case& c : cases) EXPECT_EQ(en::normalize(c.written), c.spoken) << c.written;
}

TEST(FstEnglish, EveryWordSurvives) {
    // Words of every kind around numbers: none may go missing.
    const std::string text = "Item #3 (of 12) costs $4.50; see https://example.com or call 555-1234, ok?";
    const std::string spoken = en::normalize(text);
    for (const char* w : {"Item", "hash three", "(of", "twelve)", "costs", "four dollars fifty cents;", "see", "or", "call",
                          "ok?"}) {
        EXPECT_NE(spoken.find(w), std::string::npos) << w << " in " << spoken;
    }
}

TEST(FstEnglish, PostProcessGrammarMendsSpacing) {
    EXPECT_EQ(engine::apply(*en::POST, "it ' s ( a , b ) ."), "it's (a, b).");
    EXPECT_EQ(engine::apply(*en::POST, ""), std::nullopt);
}

}  // namespace
}  // namespace lexnorm::fst
