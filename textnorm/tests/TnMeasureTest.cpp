#include "TnCases.hpp"

#include "tn/en/Measure.hpp"

using namespace lexnorm::tn::en;
using tncases::expectTable;

TEST(TnMeasure, UnitTableIsComplete) {
    EXPECT_EQ(measure::UNITS().size(), 56u);
    EXPECT_EQ(measure::UNITS().at("\u00B0C").plural, "degrees Celsius");
}

TEST(TnMeasure, NumberAndUnit) {
    expectTable(measure::parse, {
        {"5 km", "five kilometers"}, {"1 km", "one kilometer"}, {"0 km", "zero kilometers"},
        {"1.0 km", "one point zero kilometers"}, {"2.5 kg", "two point five kilograms"},
        {"1,500 m", "one thousand five hundred meters"}, {".5 kg", "zero point five kilograms"},
        {"- 5 \u00B0C", "minus five degrees Celsius"}, {"-1 km", "minus one kilometer"},
        {"5 million km", "five million kilometers"}, {"1 million km", "one million kilometers"},
        {"5\rmillion km", "five million kilometers"}, {"5\u00A0million km", "five million kilometers"},
        {"1.5 million km", nullptr},
        {"5m", nullptr}, {"5km", "five kilometers"}, {"5\u00B0C", "five degrees Celsius"}, {"50%", "fifty percent"},
        {"5 sq km", "five square kilometers"}, {"5 min", "five minutes"},
        {"1990 s", nullptr}, {"1995 s", "one thousand nine hundred and ninety five seconds"},
        {"60 km/h", "sixty kilometers per hour"}, {"10 m/s", "ten meters per second"},
        {"101 psi", "one hundred and one p s i"}, {"5. km", nullptr}, {"km", nullptr},
    });
}

TEST(TnMeasure, SuffixesDimensionsAndPerUnit) {
    expectTable(measure::parse, {
        {"3.5-inch", "three point five inch"}, {"2.5x", "two point five x"}, {"5-ft", nullptr},
        {"2.5-ft", "two point five ft"},
        {"10x20 m2", "ten by twenty square meters"}, {"3x4 km\u00B3", "three by four cubic kilometers"},
        {"10 x 20 m2", nullptr}, {"10x20 cm3", nullptr},
        {"100 kg/mm", "one hundred kilograms per millimeter"}, {"5/h", "five per hour"},
        {"5 kg/xyz", nullptr}, {"", nullptr}, {"   ", nullptr},
    });
}
