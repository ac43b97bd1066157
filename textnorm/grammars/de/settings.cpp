#include "Settings.hpp"

namespace grammarc::de {

const lang::Spell& spell() {
    static const lang::Spell s("de");
    return s;
}

namespace {

// A fraction's denominator from the ordinal: dritte drittel, zwanzigste zwanzigstel.
std::string denominator(uint64_t d) {
    if (d == 2) return "halb";
    std::string o = spell()(d, "%spellout-ordinal");
    if (!o.empty() && o.back() == 'e') o.pop_back();
    return o + "el";
}

}  // namespace

const lang::Settings& settings() {
    static const lang::Settings s = [] {
        lang::Settings x;
        x.code = "de";
        x.cardinal = [](uint64_t n) { return spell()(n, "%spellout-numbering"); };
        // Before a noun: ein euro, eine stunde.
        x.masculine = [](uint64_t n) { return spell()(n, "%spellout-cardinal-masculine"); };
        x.feminine = [](uint64_t n) { return spell()(n, "%spellout-cardinal-feminine"); };
        x.scales = {1000, 1000000, 1000000000};
        x.maxDigits = 12;
        x.groupSeparators = {".", "\xE2\x80\xAF"};  // 1.234.567, and a narrow no-break space
        x.decimalMark = ",";
        x.minusWord = "minus";
        x.rangeWord = "bis";
        x.quantities = {{"Tsd.", "tausend"}, {"Mio.", "millionen"}, {"Millionen", "millionen"},
                        {"Mrd.", "milliarden"}, {"Milliarden", "milliarden"}};
        x.denominatorOne = denominator;
        x.denominatorMany = [](uint64_t d) { return d == 2 ? std::string("halbe") : denominator(d); };
        return x;
    }();
    return s;
}

}  // namespace grammarc::de
