#pragma once
// Chinese and Japanese: Arabic numerals to the language's numerals, dates with
// 年月日, times, money and measures, read character by character with no
// spaces between the spoken tokens.

#include "Lang.hpp"

namespace grammarc::lang {

struct CjkSettings {
    std::string code;               // ja, zh (the data folder)
    Words cardinal;                 // 2024: 二千二十四
    Words inner;                    // the words of a rest after a head group
    Words year;                     // the year before 年
    Words digit;                    // one digit read alone
    std::string minus;              // マイナス, 负
    std::string point;              // 点
    std::string fractionJoiner;     // 分の, 分之 (denominator first)
    std::string hour, minute, second;  // 時 分 秒, 点 分 秒
    uint64_t lastHour = 24;         // the last hour a clock time reads (ja 29: 25:00 is 1 a.m. of the night)
    std::string minutePad;          // before minutes 1..9 (zh 零), or empty
    std::string ratio;              // a colon between numbers that make no time: 比, 対 (3:2, 25:00)
    std::string rangeWord;          // a hyphen between two whole numbers: 到, から (10-20)
    bool percentAsFraction = false; // 百分之五十 rather than a unit word
};

Fst cjkClassify(const Context& ctx, const CjkSettings& s);
Fst cjkVerbalize(const CjkSettings& s);

}  // namespace grammarc::lang
