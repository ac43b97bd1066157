// Spanish verbalize grammar: one serialised token to its spoken words.
#include "Settings.hpp"

namespace grammarc::es {
namespace {

using namespace lang;

Fst buildVerbalize(const Context&) {
    const Fst date = cat({vstr("day"), ins(" de "), vstr("month"), opt(cat({ins(" de "), vstr("year")}))});
    // la una, las dos ...; an hour read with a capital article (La una, Las tres) keeps it.
    const Fst hours = vstr("hours", uni({cat({ins("la "), acc("una")}), weighted(cat({ins("las "), value()}), 1.0f),
                                         acc("La una"), cat({acc("Las "), value()})}));
    const Fst time = cat({hours, opt(cat({ins(" y "), vstr("minutes")}))});
    const Fst classes = uni({
        vmap("cardinal", cardinalBody()),
        vmap("ordinal", vstr("integer")),
        vmap("decimal", decimalBody("coma")),
        vmap("fraction", fractionBody("")),
        vmap("money", moneyBody("con ", "coma")),
        vmap("measure", measureBody("coma")),
        vmap("date", date),
        vmap("time", time),
    });
    return verbalizeTokens(classes, false);
}

Register verbalize("es_verbalize.fst", buildVerbalize);

}  // namespace
}  // namespace grammarc::es
