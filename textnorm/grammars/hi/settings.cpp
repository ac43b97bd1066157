#include "Settings.hpp"

namespace grammarc::hi {

const lang::Spell& spell() {
    static const lang::Spell s("hi");
    return s;
}

namespace {

// एक तिहाई, तीन चौथाई; otherwise "बटा" and the number: एक बटा पाँच.
std::string denominator(uint64_t d) {
    if (d == 3) return "तिहाई";
    if (d == 4) return "चौथाई";
    return "बटा " + spell()(d, "%spellout-numbering");
}

}  // namespace

const lang::Settings& settings() {
    static const lang::Settings s = [] {
        lang::Settings x;
        x.code = "hi";
        x.cardinal = [](uint64_t n) { return spell()(n, "%spellout-numbering"); };
        x.masculine = x.cardinal;
        x.feminine = x.cardinal;
        // हज़ार, लाख, करोड़.
        x.scales = {1000, 100000, 10000000};
        x.maxDigits = 9;
        x.indianGroups = true;  // 12,34,567
        x.groupSeparators = {","};
        x.decimalMark = ".";
        x.minusWord = "ऋण";
        x.rangeWord = "से";
        x.quantities = {{"लाख", "लाख"}, {"करोड़", "करोड़"}, {"हज़ार", "हज़ार"}};
        x.denominatorOne = denominator;
        x.denominatorMany = denominator;
        return x;
    }();
    return s;
}

}  // namespace grammarc::hi
