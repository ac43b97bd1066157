#include <gtest/gtest.h>

#include "Cases.hpp"
#include "itn/en/money_measure.hpp"

using namespace lexnorm::itn::en;
using lexnorm::testing::Case;
using lexnorm::testing::kNone;
using lexnorm::testing::shown;

TEST(Money, Parse) {
    const Case cases[] = {
        {"five dollars", "$5"},
        {"one dollar", "$1"},
        {"one dollars", kNone},
        {"five hundred dollars", "$500"},
        {"twenty five hundred dollars", "$2500"},
        {"five fifty dollars", "$550"},
        {"five dollars and fifty cents", "$5.50"},
        {"one dollar and five cents", "$1.05"},
        {"five dollars ninety nine", "$5.99"},
        {"five united states dollars and fifty cents", "$5.50"},
        {"five dollars fifty", "$5.50"},
        // the singular takes its cents the same way, after one dollar only
        {"one dollar fifty", "$1.50"}, {"one dollar fifty cents", "$1.50"}, {"one dollar ninety nine", "$1.99"},
        {"two dollar fifty", kNone}, {"one dollar one hundred", kNone}, {"one dollar and fifty", kNone},
        {"five dollars one cent", kNone},
        {"fifty cents", "$0.50"},
        {"five cents", "$0.05"},
        {"ninety nine cents", "$0.99"}, {"one hundred cents", kNone},
        {"one cent", "$0.01"},
        {"two cent", kNone},
        {"five point two five dollars", "$5.25"},
        {"point five dollars", "$.5"},
        {"point  dollars", kNone},
        {"five point five million dollars", "$5.5 million"},
        {"five Million dollars", "$5 Million"},
        {"three trillion won", "\u20A93 trillion"},
        {"two billion yen", "\u00A52 billion"},
        {"five million yuan", "5 million yuan"},
        {"one point five billion yuan", "1.5 billion yuan"},
        {"five point twenty five dollars", kNone},
        // A cent count is below 100.
        {"two hundred cents", kNone},
        {"five dollars and one hundred fifty cents", kNone},
        // Amounts beyond 64 bits are no amount.
        {"five sextillion dollars", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(money::parse(c.input)), c.expected) << c.input;
}

TEST(Decimal, Parse) {
    const Case cases[] = {
        {"three point one four", "3.14"},   {"minus five point two", "-5.2"},
        {"negative point five", "-.5"},     {"one point twenty five", "1.205"},
        {"five point", kNone},              {"five thousand", "5 thousand"},
        {"five point five million", "5.5 million"}, {"one point two point three", kNone},
        {"five", kNone},                    {"point oh five", ".05"},
        {"Five Thousand", "5 Thousand"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(decimal::parse(c.input)), c.expected) << c.input;
}

TEST(Measure, Parse) {
    const Case cases[] = {
        {"five kilometers", "5 km"},
        {"five kilo watt hours", "5 kWh"},
        {"five kilometers per hour", "5 km/h"},
        {"sixty miles per hour", "60 mph"},
        {"five square meters", "5 m\u00B2"},
        {"five square feet", "5 sq ft"},
        {"two cubic meters", "2 m\u00B3"},
        {"five point five kilograms", "5.5 kg"},
        {"minus five degrees celsius", "-5 \u00B0C"},
        {"five percent", "5 %"},
        {"ten meters per second", "10 m/s"},
        {"five degrees", kNone},
        {"five per square meter", "5 /m\u00B2"},
        {"two kilograms force per square centimeter", "2 kgf/cm\u00B2"},
        {"three micrometers", "3 \u03BCm"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(measure::parse(c.input)), c.expected) << c.input;
}

TEST(Measure, UnitTableAndSymbols) {
    EXPECT_EQ(measure::get_unit_mappings().size(), 90u);
    EXPECT_EQ(shown(measure::get_unit_symbol("kilometer")), "km");
    EXPECT_EQ(shown(measure::get_unit_symbol("hours")), "h");
    EXPECT_EQ(shown(measure::get_unit_symbol("litres")), "l");
    EXPECT_EQ(shown(measure::get_unit_symbol("parsecs")), kNone);
}
