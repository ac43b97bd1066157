#include <gtest/gtest.h>

#include "Cases.hpp"
#include "itn/en/electronic.hpp"
#include "itn/en/telephone.hpp"

using namespace lexnorm::itn::en;
using lexnorm::testing::Case;
using lexnorm::testing::kNone;
using lexnorm::testing::shown;

TEST(Telephone, Parse) {
    const Case cases[] = {
        {"five five five one two three four", "555-1234"},
        {"my number is five five five one two three four", "555-1234"},
        {"one eight hundred five five five one two three four", kNone},
        {"five five five one two three four five six seven", "555-123-4567"},
        {"one eight oh oh five five five one two three four", "1 800-555-1234"},
        {"one two", kNone},
        {"nine one one", "911"},
        {"one two three four", "123-4"},
        // Teen and tens words alone make a telephone candidate as digit words do.
        {"eleven twelve thirteen", "111-213"},
        {"twenty thirty forty", "203-040"},
        {"plus forty four two oh seven nine four six oh nine five eight", "+44 207-946-0958"},
        {"plus four four two oh seven nine four six oh nine five eight", "+44 207-946-0958"},
        {"plus one eight hundred", kNone},
        // A country code read from a tens and a ones word, with no number after it, is no number.
        {"plus forty four", kNone},
        {"plus four four one two", "+44 12"},
        {"plus one four one five five five five two six seven one", "+1 415-555-2671"},
        {"plus one four one five five five five two six seven", "+14 155-55267"},
        {"plus one one one", "+11 1"},
        // A tens word that makes no number with the next word is the code alone.
        {"plus twenty oh one two three four five six seven", "+20 012-34567"},
        {"double oh seven", "007"},
        // "double" before a number that is no digit word doubles the number's digits
        {"five five five double ten", "555-1010"},
        {"triple nine", "999"},
        // a last "double" or "triple" has no digit to repeat and is dropped as other words are
        {"five five five triple", "555"},
        {"five five five double", "555"},
        {"one two three four five six seven eight nine oh one two", "123 4567 8 9012"},
        {"one two three four five", "123-45"},
        {"one nine two dot one six eight dot one dot one", "192.168.1.1"},
        {"one two three dot four five six", "123.456"},
        {"one nine two dot twenty one five dot one dot one", "192.215.1.1"},
        {"one dot x", kNone},
        // "double" inside a dotted piece, before a digit word or a number
        {"double five dot one two three", "55.123"},
        {"one two three dot double four", "123.44"},
        {"double ten dot one", "1010.1"},
        {"ssn one two three four five six seven eight nine", "ssn is 123-45-6789"},
        {"my SSN is one two three four five six seven eight nine", "my SSN is 123-45-6789"},
        {"ssn one two three", kNone},
        {"ssn one two three four five six seven eight nine oh", "ssn is 123-45-6789"},
        {"r t x forty ninety", "RTX 4090"},
        {"u s b and h d m i two", "USB and HDMI 2"},
        {"g t x ten eighty", "GTX 1080"},
        {"u s b three", "USB 3"},
        {"a b c one two three", "abc 123"},
        {"one two three a b c", "123abc"},
        {"x two", "x2"},
        // a tens word and the word after it as one number, a teen word alone, a final
        // abbreviation in capitals
        {"a b twenty one", "ab 21"},
        {"u s b twelve", "USB 12"},
        {"one two three u s b", "123USB"},
        {"five point five", kNone},
        {"one, two", kNone},
        {"hello there", kNone},
        // letters alone are no code: a code needs a number word as well
        {"a b c", kNone},
        {"u s b", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(telephone::parse(c.input)), c.expected) << c.input;
}

TEST(Electronic, Parse) {
    const Case cases[] = {
        {"john dot smith at example dot com", "john.smith@example.com"},
        {"John at Example dot com", "John@Example.com"},
        {"j smith at example dot com", "jsmith@example.com"},
        // a lone mark among the spelled letters is a word of its own, not a spelled character
        {"a ! b at example dot com", "a!b@example.com"},
        {"j _ smith at example dot com", "j_smith@example.com"},
        // in the domain a lone mark is no spelled character: the address ends there
        {"name at example ! dot com", "name@example ! dot com"},
        {"name at site dot com ! now", "name@site.com ! now"},
        {"b o b at example dot com", "b0b@example.com"},
        {"first underscore last at example dot com", "first_last@example.com"},
        {"mary dash jane at example dot com", "mary-jane@example.com"},
        {"j hyphen smith at example dot com", "j-smith@example.com"},
        {"first underscore last dot com", "firstunderscorelast.com"},
        {"name at mail dot example dot com and more", "name@mail.example.com and more"},
        {"name at home", kNone},
        {"h t t p s colon slash slash example dot com slash docs", "https://example.com/docs"},
        {"HTTP colon slash slash example dot org", "http://example.org"},
        {"w w w dot example dot com", "www.example.com"},
        {"www dot example dot com", "www.example.com"},
        {"J Doe dot org", "jDoe.org"},
        {"J Go dot org", "jGo.org"},
        {"A Doe dot org", "aDoe.org"},
        {"a b c dot com", "abc.com"},
        {"route one two three dot net", "route123.net"},
        {"example2 dot com", kNone},
        {"is dot com", kNone},
        {"dot com", kNone},
        {"this dot", kNone},
        {"mail dot example dot co dot uk", "mail.example.co.uk"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(electronic::parse(c.input)), c.expected) << c.input;
}

// The address is its own words only: ordinary words side by side before the "at" are the
// sentence, not a local part, and a word straight after a domain word ends the domain.
TEST(Electronic, OrdinaryWordsAroundAnAddressStayWords) {
    const Case cases[] = {
        {"send it to john dot smith at example dot com", kNone},
        {"john smith at example dot com", kNone},
        {"john dot smith at example dot com before five", "john.smith@example.com before five"},
        {"example dot com today", "example.com today"},
        {"visit example dot com", kNone},
        {"j doe at example dot com", "jdoe@example.com"},
        // a word of the local part runs straight on into a digit or a letter after it
        {"john five at example dot com", "john5@example.com"},
        {"anna x at example dot com", "annax@example.com"},
        {"zed at zoo dot com", "zed@zoo.com"},
        {"Zed at Zoo dot com", "Zed@Zoo.com"},
        {"z nine at example dot com", "z9@example.com"},
        {"first underscore last dot com slash docs", "firstunderscorelast.com/docs"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(electronic::parse(c.input)), c.expected) << c.input;
}

TEST(Electronic, DomainPartNeverFails) {
    EXPECT_EQ(electronic::parse_domain_part_with_case(""), "");
    EXPECT_EQ(electronic::parse_domain_part_with_case("my dash site dot io"), "my-site.io");
    EXPECT_EQ(electronic::parse_domain_part_with_case("example underscore x"), "exampleunderscorex");
}
