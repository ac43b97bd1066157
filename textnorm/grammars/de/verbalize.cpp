// German verbalize grammar: one serialised token to its spoken words.
#include "Settings.hpp"

namespace grammarc::de {
namespace {

using namespace lang;

Fst buildVerbalize(const Context&) {
    const Fst date = uni({cat({vstr("day"), ins(" "), vstr("month"), opt(cat({ins(" "), vstr("year")}))}),
                          cat({vstr("month"), ins(" "), vstr("year")}), vstr("year")});
    const Fst time = uni({cat({vstr("hours"), ins(" uhr"), opt(cat({ins(" "), vstr("minutes")}))}),
                          cat({vstr("hours"), ins(" uhr "), vstr("minutes"), ins(" und "), vstr("seconds"), ins(" sekunden")})});
    const Fst classes = uni({
        vmap("cardinal", cardinalBody()),
        vmap("ordinal", vstr("integer")),
        vmap("decimal", decimalBody("komma")),
        vmap("fraction", fractionBody("")),
        vmap("money", moneyBody("", "komma")),
        vmap("measure", measureBody("komma")),
        vmap("date", date),
        vmap("time", time),
    });
    return verbalizeTokens(classes, false);
}

Register verbalize("de_verbalize.fst", buildVerbalize);

}  // namespace
}  // namespace grammarc::de
