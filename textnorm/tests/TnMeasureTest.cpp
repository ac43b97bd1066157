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
        // a one-letter unit needs a space before it; a longer one a space or a digit
        {"5 m", "five meters"}, {"5 C", "five degrees Celsius"}, {"5C", nullptr}, {"50 %", "fifty percent"}, {"5 xkm", nullptr},
        // only four digits ending in 0 before "s" are a decade
        {"199 s", "one hundred and ninety nine seconds"}, {"19900 s", "nineteen thousand nine hundred seconds"},
        {"1990 sec", "one thousand nine hundred and ninety seconds"},
        {"5 thousand km", "five thousand kilometers"}, {"5 Trillion kg", "five trillion kilograms"},
        {"1,000 million km", "one thousand million kilometers"}, {"a million km", nullptr}, {"5 000 km", nullptr},
        {"-1.5 km", "minus one point five kilometers"}, {"--5 km", nullptr}, {"5.05 kg", "five point zero five kilograms"},
        {"99999999999999999999.5 km", nullptr}, {"99999999999999999999999 km", nullptr},
    });
}

TEST(TnMeasure, SuffixesDimensionsAndPerUnit) {
    expectTable(measure::parse, {
        {"3.5-inch", "three point five inch"}, {"2.5x", "two point five x"}, {"5-ft", nullptr},
        {"2.5-ft", "two point five ft"},
        {"10x20 m2", "ten by twenty square meters"}, {"3x4 km\u00B3", "three by four cubic kilometers"},
        {"10 x 20 m2", nullptr}, {"10x20 cm3", nullptr},
        {"10X20 ft2", "ten by twenty square feet"}, {"1x2 mm\u00B2", "one by two square millimeters"},
        {"x20 m2", nullptr}, {"10x m2", nullptr}, {"1ax2 m2", nullptr},
        {"2.5X", "two point five x"}, {"1,000.5-inch", "one thousand point five inch"}, {".5-inch", nullptr},
        {"3.-inch", nullptr}, {"3.5-in2", nullptr}, {"3.5-", nullptr},
        {"100 kg/mm", "one hundred kilograms per millimeter"}, {"5/h", "five per hour"},
        {"1,000/h", "one thousand per hour"}, {"a/h", nullptr}, {"99999999999999999999999/h", nullptr}, {"1 km/s", "one kilometer per second"},
        {"5 kg/xyz", nullptr}, {"", nullptr}, {"   ", nullptr},
    });
}
