#include "TnCases.hpp"

#include "tn/en/Money.hpp"

using namespace lexnorm::tn::en;
using tncases::expectTable;

TEST(TnMoney, AmountWords) {
    EXPECT_EQ(money::amount_words(101), "one hundred and one");
    EXPECT_EQ(money::amount_words(1005), "one thousand and five");
    EXPECT_EQ(money::amount_words(1250), "one thousand two hundred and fifty");
    EXPECT_EQ(money::amount_words(2000019), "two million and nineteen");
    EXPECT_EQ(money::amount_words(1100000), "one million one hundred thousand");
    EXPECT_EQ(money::amount_words(0), "zero");
    EXPECT_EQ(money::amount_words(999), "nine hundred and ninety nine");
    EXPECT_EQ(money::amount_words(1000), "one thousand");
    EXPECT_EQ(money::amount_words(1099), "one thousand and ninety nine");
    EXPECT_EQ(money::amount_words(1100), "one thousand one hundred");
    EXPECT_EQ(money::amount_words(-5), "minus five");
}

TEST(TnMoney, WholeAmounts) {
    expectTable(money::parse, {
        {"$5", "five dollars"}, {"$1", "one dollar"}, {"$0", "zero dollars"},
        {"$101", "one hundred and one dollars"}, {"$1,000", "one thousand dollars"},
        {"$1,005", "one thousand and five dollars"},
        // a comma at either end of the amount is the sentence's
        {"$5,", nullptr}, {"$,5", nullptr}, {"$1,000,", nullptr}, {"$5,m", nullptr},
    });
}

TEST(TnMoney, DollarsAndCents) {
    expectTable(money::parse, {
        {"$1.01", "one dollar one cent"}, {"$5.25", "five dollars twenty five cents"},
        {"$2.50", "two dollars fifty cents"}, {"$2.5", "two dollars fifty cents"},
        {"$0.99", "ninety nine cents"}, {"$.5", "fifty cents"}, {"$3.00", "three dollars"},
        {"$0.00", "zero dollars"}, {"$0.5", "fifty cents"}, {"$0.05", "five cents"}, {"$0.10", "ten cents"},
        {"$0.01", "one cent"}, {"$1.50", "one dollar fifty cents"}, {"$2.01", "two dollars one cent"}, {"$1.00", "one dollar"},
        // two places, once the zeros that end them are dropped, are cents
        {"$1.120", "one dollar twelve cents"}, {"$1.100", "one dollar ten cents"}, {"$3.", nullptr}, {"$1,234.56", "one thousand two hundred and thirty four dollars fifty six cents"},
        {"$1.125", "one point one two five dollars"}, {"$1.1250", "one point one two five zero dollars"},
        {"$.125", "point one two five dollars"},
    });
}

TEST(TnMoney, ScalesAndRates) {
    expectTable(money::parse, {
        {"$1.5 million", "one point five million dollars"}, {"$1 million", "one million dollars"},
        {"$5M", "five million dollars"}, {"$5 m", "five million dollars"}, {"$10k", "ten thousand dollars"},
        {"$2.5B", "two point five billion dollars"}, {"$3 trillion", "three trillion dollars"},
        {"$1,5.5 million", nullptr}, {"$5. million", nullptr}, {"$.5 million", nullptr},
        {"$5b", "five billion dollars"}, {"$2T", "two trillion dollars"}, {"$3K", "three thousand dollars"},
        {"$5x", nullptr}, {"$5 thousand", "five thousand dollars"}, {"$2 billion", "two billion dollars"},
        {"$1,000 million", "one thousand million dollars"}, {"$1.2.3 million", "one point two three dollars"},
        {"$5/d", "five dollars per day"}, {"$5/mo", "five dollars per month"}, {"$5/wk", "five dollars per week"},
        {"$5/sec", "five dollars per second"}, {"$5/min", "five dollars per minute"}, {"$5 / yr", "five dollars per year"},
        {"$5/", nullptr}, {"5/hr", nullptr},
        {"$20/hr", "twenty dollars per hour"}, {"$1.5M/yr", "one point five million dollars per year"},
        {"$5/year", nullptr}, {"$1/2", nullptr},
    });
}

TEST(TnMoney, OtherCurrenciesAndNonMoney) {
    expectTable(money::parse, {
        {"\u00A31", "one pound"}, {"\u00A32.50", "two pounds fifty pence"}, {"\u00A30.01", "one penny"},
        {"\u20AC3", "three euros"}, {"\u00A5100", "one hundred yen"}, {"\u20A91000", "one thousand won"},
        {"US$5", "five us dollars"}, {"$ 5", "five dollars"},
        {"5$", nullptr}, {"5", nullptr}, {"5 million", nullptr}, {"US$", nullptr}, {"$", nullptr},
        {"\u00A51", "one yen"}, {"\u00A50.01", "one sen"}, {"\u20A90.5", "fifty jeon"}, {"\u20AC1.01", "one euro one cent"},
        {"\u00A30.5", "fifty pence"}, {"US$1", "one us dollar"}, {"$abc", nullptr}, {"-$5", nullptr}, {"$-5", nullptr},
        {"$5 000", nullptr}, {"$99999999999999999999", nullptr},
    });
}
