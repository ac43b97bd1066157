#include "Settings.hpp"

namespace grammarc::es {

const lang::Spell& spell() {
    static const lang::Spell s("es");
    return s;
}

namespace {

// un medio, un tercio, ... un décimo, then the -avo forms: onceavo, veinteavo, treintavo.
std::string denominator(uint64_t d) {
    static const char* const kSmall[] = {"", "", "medio", "tercio", "cuarto", "quinto", "sexto", "séptimo", "octavo",
                                         "noveno", "décimo"};
    if (d <= 10) return kSmall[d];
    if (d == 100) return "centésimo";
    std::string w = spell()(d, "%spellout-numbering");
    if (!w.empty() && w.back() == 'a') w.pop_back();
    return w + "avo";
}

}  // namespace

const lang::Settings& settings() {
    static const lang::Settings s = [] {
        lang::Settings x;
        x.code = "es";
        x.cardinal = [](uint64_t n) { return spell()(n, "%spellout-numbering"); };
        // Before a noun: un euro, veintiún kilómetros, una hora.
        x.masculine = [](uint64_t n) { return spell()(n, "%spellout-cardinal-masculine"); };
        x.feminine = [](uint64_t n) { return spell()(n, "%spellout-cardinal-feminine"); };
        x.scales = {1000, 1000000};
        x.maxDigits = 9;  // beyond, "mil millones" does not split by groups
        x.groupSeparators = {".", "\xE2\x80\xAF"};
        x.decimalMark = ",";
        x.minusWord = "menos";
        x.rangeWord = "a";
        x.fractionAsNumber = true;
        x.quantities = {{"millones", "millones"}, {"mil", "mil"}};
        x.denominatorOne = denominator;
        x.denominatorMany = [](uint64_t d) { return denominator(d) + "s"; };
        x.notNouns = {"y", "e", "o", "u", "ni", "de", "del", "a", "al", "en", "con", "por", "para", "que", "como",
                      "más", "menos", "entre", "sobre", "hasta", "desde", "contra", "sin", "según", "es", "son",
                      "era", "fue", "fueron", "hay", "han", "ha"};
        x.scaleNouns = {"millón", "millones"};
        x.scaleLink = "de";
        return x;
    }();
    return s;
}

}  // namespace grammarc::es
