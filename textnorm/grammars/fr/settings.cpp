#include "Settings.hpp"

namespace grammarc::fr {

const lang::Spell& spell() {
    static const lang::Spell s("fr");
    return s;
}

namespace {

// un demi, un tiers, un quart, then the ordinal: un cinquième.
std::string denominator(uint64_t d, bool plural) {
    if (d == 2) return plural ? "demis" : "demi";
    if (d == 3) return "tiers";
    if (d == 4) return plural ? "quarts" : "quart";
    return spell()(d, "%spellout-ordinal-masculine") + (plural ? "s" : "");
}

}  // namespace

const lang::Settings& settings() {
    static const lang::Settings s = [] {
        lang::Settings x;
        x.code = "fr";
        x.cardinal = [](uint64_t n) { return spell()(n, "%spellout-numbering"); };
        x.masculine = [](uint64_t n) { return spell()(n, "%spellout-cardinal-masculine"); };
        // Before a feminine noun: une heure, vingt-et-une tonnes.
        x.feminine = [](uint64_t n) { return spell()(n, "%spellout-cardinal-feminine"); };
        x.scales = {1000, 1000000, 1000000000};
        x.maxDigits = 12;
        // 1 234 567 with a space, a no-break space or a narrow no-break space.
        x.groupSeparators = {" ", "\xC2\xA0", "\xE2\x80\xAF"};
        x.decimalMark = ",";
        x.minusWord = "moins";
        x.rangeWord = "à";
        x.fractionAsNumber = true;
        x.quantities = {{"millions", "millions"}, {"milliards", "milliards"}};
        x.denominatorOne = [](uint64_t d) { return denominator(d, false); };
        x.denominatorMany = [](uint64_t d) { return denominator(d, true); };
        x.notNouns = {"et", "ou", "de", "du", "des", "à", "au", "aux", "en", "par", "pour", "sur", "sous", "que", "qui",
                      "plus", "moins", "entre", "avec", "sans", "est", "sont", "était", "a", "ont"};
        x.scaleNouns = {"million", "millions", "milliard", "milliards"};
        x.scaleLink = "de";
        x.scaleLinkElided = "d'";
        return x;
    }();
    return s;
}

}  // namespace grammarc::fr
