#include "TnCases.hpp"

#include "tn/en/Address.hpp"
#include "tn/en/Serial.hpp"

using namespace lexnorm::tn::en;
using tncases::expectTable;

TEST(TnSerial, WorkedExamples) {
    expectTable(serial::parse, {
        {"B-52", "B-fifty two"}, {"COVID-19", "COVID-nineteen"}, {"AB-12-C3", "AB-twelve-C three"},
        {"R2D2", "R two D two"}, {"A3", "A three"}, {"A1", nullptr}, {"AB2", nullptr}, {"XYZ0", nullptr},
        {"x86", "x eighty six"}, {"A123", "A one two three"}, {"A100", "A one hundred"}, {"A07", "A zero seven"},
        {"#1234", "hash one thousand two hundred thirty four"}, {"#12345", "hash one two three four five"},
        {"#0123", "hash zero one two three"}, {"60/s", "sixty per S"}, {"24/7", "twenty four/seven"},
        {"\u20AC5", "euro five"},
        // every symbol word
        {"5#", "five hash"}, {"5$", "five dollar"}, {"5%", "five percent"}, {"5&", "five and"}, {"5*", "five asterisk"},
        {"5+", "five plus"}, {"5=", "five equals"}, {"5@", "five at"}, {"5\u00A3", "five pound"}, {"5\u00A5", "five yen"},
        {"5\u20A9", "five won"}, {"5\u20AC", "five euro"}, {"5^", nullptr}, {"5\u00A9", nullptr},
        // a lone digit is a code; a capital head before 0, 1 or 2 is not
        {"1", "one"}, {"0", "zero"}, {"A9", "A nine"}, {"AB3", "AB three"}, {"aB2", "aB two"},
        // digit runs: with letters, one or two digits and round numbers are words
        {"A12", "A twelve"}, {"A10", "A ten"}, {"A3000", "A three thousand"}, {"A1001", "A one zero zero one"},
        {"#1000", "hash one thousand"}, {"#01", "hash zero one"}, {"60/ss", "sixty/ss"}, {"60/5", "sixty/five"},
        {"99999999999999999999/s", nullptr}, {"B-90000000000000000000A", nullptr},
        {"ABC-DEF", nullptr}, {"A_1", nullptr}, {"-5", "-five"}, {"A 1", nullptr},
        {"A99999999999999999999000", "A nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine zero zero zero"},
        {"A90000000000000000000000", nullptr},  // a round number too large for words
        // an ordinal or, beside a hyphen, a fraction is read as one
        {"2nd-hand", "second-hand"}, {"3rd-party", "third-party"}, {"21st-century", "twenty first-century"},
        {"11th-hour", "eleventh-hour"}, {"2nd/3rd", "second/third"}, {"1/2-inch", "one half-inch"},
        {"3/4-inch", "three quarters-inch"}, {"B-1/2", "B-one half"}, {"2nd", "second"},
    });
}

TEST(TnAddress, WorkedExamples) {
    expectTable(address::parse, {
        {"123 Main St", "one twenty three Main Street"},
        {"1905 N 5th Ave", "nineteen zero five North fifth Avenue"},
        {"42 Elm St, Springfield, IL 62701", "forty two Elm Street, Springfield, Illinois six two seven zero one"},
        // words split at any white space, and a letter outside ASCII is part of its word
        {"123\u00A0Main\u2009St", "one twenty three Main Street"}, {"123 Caf\u00E9 St", "one twenty three Caf\u00E9 Street"},
        {"123 Main\u00E9St", nullptr},
        {"123 Main", nullptr}, {"123 Main, Springfield St", nullptr}, {"123 Main St NW", nullptr},
        {"Main St", nullptr},
        {"123 main st", "one twenty three main Street"}, {"123 n Main St", "one twenty three n Main Street"},
        {"123 Main St, Springfield, il", "one twenty three Main Street, Springfield, il"},
        {"123 Main St.", nullptr}, {"0 Main St", "zero Main Street"},
        {"4294967295 Main St", "forty two million nine hundred forty nine thousand six hundred seventy two ninety five Main Street"},
        {"4294967296 Main St", nullptr},
        {"123 St", "one twenty three Street"}, {"123", nullptr}, {"12 N St", "twelve North Street"},
        {"1 Main St, Springfield, IL 6270", "one Main Street, Springfield, Illinois 6270"}, {"123 Main St,", nullptr},
        {"5 km from 123 Main St", nullptr}, {"7 Oak Hwy, Austin, TX", "seven Oak Highway, Austin, Texas"},
    });
}
