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
        {"ABC-DEF", nullptr}, {"A_1", nullptr}, {"-5", "-five"}, {"A 1", nullptr},
        {"A99999999999999999999000", "A nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine zero zero zero"},
        {"A90000000000000000000000", nullptr},  // a round number too large for words
    });
}

TEST(TnAddress, WorkedExamples) {
    expectTable(address::parse, {
        {"123 Main St", "one twenty three Main Street"},
        {"1905 N 5th Ave", "nineteen zero five North fifth Avenue"},
        {"42 Elm St, Springfield, IL 62701", "forty two Elm Street, Springfield, Illinois six two seven zero one"},
        {"123 Main", nullptr}, {"123 Main, Springfield St", nullptr}, {"123 Main St NW", nullptr},
        {"Main St", nullptr},
        {"123 main st", "one twenty three main Street"}, {"123 n Main St", "one twenty three n Main Street"},
        {"123 Main St, Springfield, il", "one twenty three Main Street, Springfield, il"},
        {"123 Main St.", nullptr}, {"0 Main St", "zero Main Street"},
        {"4294967295 Main St", "forty two million nine hundred forty nine thousand six hundred seventy two ninety five Main Street"},
        {"4294967296 Main St", nullptr},
    });
}
