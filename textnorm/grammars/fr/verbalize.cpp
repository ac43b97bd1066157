// French verbalize grammar: one serialised token to its spoken words.
#include "Settings.hpp"

namespace grammarc::fr {
namespace {

using namespace lang;

Fst buildVerbalize(const Context&) {
    const Fst date = cat({vstr("day"), ins(" "), vstr("month"), opt(cat({ins(" "), vstr("year")}))});
    // zéro heure, une heure, deux heures, vingt-et-une heures.
    const Fst hours = vstr("hours", uni({cat({oneOf({"zéro", "une"}), ins(" heure")}), weighted(cat({value(), ins(" heures")}), 1.0f)}));
    const Fst time = cat({hours, opt(cat({ins(" "), vstr("minutes")}))});
    const Fst classes = uni({
        vmap("cardinal", cardinalBody()),
        vmap("ordinal", vstr("integer")),
        vmap("decimal", decimalBody("virgule")),
        vmap("fraction", fractionBody("")),
        vmap("money", moneyBody("", "virgule")),
        vmap("measure", measureBody("virgule")),
        vmap("date", date),
        vmap("time", time),
    });
    return verbalizeTokens(classes, false);
}

Register verbalize("fr_verbalize.fst", buildVerbalize);

}  // namespace
}  // namespace grammarc::fr
