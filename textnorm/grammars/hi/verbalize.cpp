// Hindi verbalize and post-process grammars.
#include "Settings.hpp"

namespace grammarc::hi {
namespace {

using namespace lang;

Fst buildVerbalize(const Context&) {
    const Fst date = uni({cat({vstr("day"), ins(" "), vstr("month"), opt(cat({ins(" "), vstr("year")}))}), vstr("year")});
    // चौदह बजकर तीस मिनट; on the hour चौदह बजे.
    const Fst time = uni({cat({vstr("hours"), ins(" बजकर "), vstr("minutes"), ins(" मिनट")}), cat({vstr("hours"), ins(" बजे")})});
    const Fst classes = uni({
        vmap("cardinal", cardinalBody()),
        vmap("ordinal", vstr("integer")),
        vmap("decimal", decimalBody("दशमलव")),
        vmap("fraction", fractionBody("")),
        vmap("money", moneyBody("", "दशमलव")),
        vmap("measure", measureBody("दशमलव")),
        vmap("date", date),
        vmap("time", time),
    });
    return verbalizeTokens(classes, false);
}

// No space before the danda, , . ? ! : ; or a closing bracket, none after an opening one.
Fst buildPost(const Context&) {
    const Fst mend = uni({
        weighted(cat({del(" "), uni({bytesOf(",.?!:;)]"), acc("\xE0\xA5\xA4")})}), -1.0f),
        weighted(cat({bytesOf("(["), del(" ")}), -1.0f),
    });
    return optimize(star(uni({sigma(), mend})));
}

Register verbalize("hi_verbalize.fst", buildVerbalize);
Register post("hi_postprocess.fst", buildPost);

}  // namespace
}  // namespace grammarc::hi
