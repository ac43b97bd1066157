#include <gtest/gtest.h>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinNumberNormalizer.hpp"

using namespace ostrel;

TEST(MandarinNumberNormalizerTest, RewritesDatesTimesMoneyPercentagesAndFractions) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024年3月5日", "二零二四年三月五日"},
        {"2024年3月5号", "二零二四年三月五日"},
        {"2024-03-05", "二零二四年三月五日"},
        {"2024/3/5", "二零二四年三月五日"},
        {"2024年12月", "二零二四年十二月"},
        {"2024年", "二零二四年"},
        {"公元800年", "公元八百年"},
        {"10:05", "十点五分"},
        {"10:00", "十点零分"},
        {"23:59:07", "二十三点五十九分七秒"},
        {"¥12.50", "十二点五元"},
        {"￥12.50", "十二点五元"},
        {"$3", "三美元"},
        {"€2.05", "二点零五欧元"},
        {"£100", "一百英镑"},
        {"50%", "百分之五十"},
        {"3/4", "四分之三"},
        {"-5", "-五"},
        {"1-2", "一-二"},
        {"圆周率3.14", "圆周率三点一四"},
        {"我有12个苹果", "我有十二个苹果"},
        {"没有数字", "没有数字"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(MandarinNumberNormalizer::normalize(in), out) << in;
}

TEST(MandarinNumberNormalizerTest, LongDigitStringsAreReadDigitByDigitAndOverLongOnesStay) {
    EXPECT_EQ(MandarinNumberNormalizer::normalize("12345678901234567"), "一二三四五六七八九零一二三四五六七");
    EXPECT_EQ(MandarinNumberNormalizer::normalize("9999999999999999"), "九千九百九十九兆九千九百九十九亿九千九百九十九万九千九百九十九");
    EXPECT_EQ(MandarinNumberNormalizer::normalize("号码12345678901234567890"), "号码12345678901234567890");
    EXPECT_EQ(MandarinNumberNormalizer::normalize("１２"), "１２") << "non-ASCII digits are no 64-bit integer";
}

TEST(MandarinNumberNormalizerTest, CardinalsPlaceZerosBetweenGroups) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "零"},
        {5, "五"},
        {12, "十二"},
        {105, "一百零五"},
        {110, "一百一十"},
        {1005, "一千零五"},
        {1050, "一千零五十"},
        {1500, "一千五百"},
        {10000, "一万"},
        {10100, "一万零一百"},
        {100000001, "一亿零一"},
        {100015, "十万零一十五"},
        {10001000, "一千万一千"},
        {100000001000, "一千亿一千"},
        {-12, "负十二"},
        {120000, "十二万"},
        {1000000000000, "一兆"},
    };
    for (const auto& [n, reading] : cases) EXPECT_EQ(MandarinNumberNormalizer::cardinal(n), reading) << n;
    EXPECT_EQ(MandarinNumberNormalizer::cardinal(INT64_MIN), "负九二二三三七二零三六八五四七七五八零八");
    EXPECT_EQ(MandarinNumberNormalizer::fourDigitChunk(12, false), "一十二");
}

TEST(MandarinNumberNormalizerTest, DecimalsDropTrailingZerosAndDigitStringsKeepSignAndPoint) {
    const std::pair<const char*, const char*> decimals[] = {
        {"3.14", "三点一四"}, {"0.5", "零点五"}, {"2.50", "二点五"}, {"2.0", "二"},
        {"2.00", "二"},       {"100", "一百"},  {"1.", "一"},      {"3.0500", "三点零五"},
    };
    for (const auto& [in, out] : decimals) EXPECT_EQ(MandarinNumberNormalizer::decimal(in), out) << in;
    EXPECT_EQ(MandarinNumberNormalizer::digitString("-3.1x４"), "负三点一四");
    EXPECT_EQ(MandarinNumberNormalizer::digitString(""), "");
}
