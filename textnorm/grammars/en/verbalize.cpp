// English verbalize grammar: one serialised token to its spoken words. Each
// class is accepted in one order of its fields; the driver tries the others.
#include "Common.hpp"

namespace grammarc::en {
namespace {

Fst value() { return plus(noneOf("\"")); }  // a field value: anything but a double quote
Fst str(const std::string& key, Fst spoken) { return cat({del(key + ": \""), std::move(spoken), del("\" ")}); }
Fst str(const std::string& key) { return str(key, value()); }
Fst map(const std::string& key, Fst body) { return cat({del(" " + key + " { "), std::move(body), del(" } ")}); }
Fst flag() { return del("preserve_order: true "); }
Fst space() { return ins(" "); }

// Cardinal words to ordinal words: the last word changes (twenty one: twenty first).
Fst ordinalize(const Context& ctx) {
    Pairs p;
    for (const auto& row : readTsv(ctx.data("en/data/ordinals.tsv"))) p.emplace_back(row[0], row[1]);
    const Fst word = plus(noneOf("\" "));
    return cat({star(cat({word, acc(" ")})), stringMap(p)});
}

// "one" takes the singular unit, anything else the plural one.
Fst counted(const std::string& key, const std::string& singular, const std::string& plural) {
    return uni({str(key, cat({acc("one"), ins(" " + singular)})),
                weighted(str(key, cat({value(), ins(" " + plural)})), 1.0f)});
}

Fst buildVerbalize(const Context& ctx) {
    const Fst ordinal = ordinalize(ctx);
    const Fst cardinalBody = str("integer");
    const Fst decimalBody = cat({opt(cat({str("integer_part"), space()})), ins("point "), str("fractional_part"),
                                 opt(cat({space(), str("quantity")}))});
    // Denominators: one half, two thirds, three quarters.
    const Fst singularDen = uni({cross("two", "half"), cross("four", "quarter"), weighted(ordinal, 1.0f)});
    const Fst pluralDen = uni({cross("two", "halves"), cross("four", "quarters"), weighted(cat({ordinal, ins("s")}), 1.0f)});
    const Fst fractionBody =
        uni({cat({str("numerator", acc("one")), space(), str("denominator", singularDen)}),
             weighted(cat({str("numerator"), space(), str("denominator", pluralDen)}), 1.0f)});
    // Mixed numbers: one and a half, two and three quarters.
    const Fst mixedFraction =
        uni({cat({str("integer_part"), ins(" and a half"), del("numerator: \"one\" denominator: \"two\" ")}),
             weighted(cat({str("integer_part"), ins(" and "), fractionBody}), 1.0f)});
    const Fst money = uni({
        cat({str("integer_part"), space(), str("currency_maj"),
             opt(cat({space(), str("fractional_part"), space(), str("currency_min")})), flag()}),
        cat({str("fractional_part"), space(), str("currency_min"), flag()}),
        cat({opt(cat({str("integer_part"), space()})), ins("point "), str("fractional_part"), space(), str("quantity"),
             space(), str("currency_maj"), flag()}),
        cat({str("integer_part"), space(), str("quantity"), space(), str("currency_maj"), flag()}),
    });
    const Fst measure = cat({uni({map("cardinal", cardinalBody), map("decimal", decimalBody)}), space(), str("units"),
                             flag()});
    const Fst date = uni({
        cat({str("month"), space(), str("day", ordinal), opt(cat({space(), str("year")}))}),
        cat({ins("the "), str("day", ordinal), ins(" of "), str("month"), opt(cat({space(), str("year")}))}),
        str("year"),
    });
    const Fst zone = opt(cat({space(), str("zone")}));
    const Fst time = uni({
        cat({str("hours"), space(), str("minutes"), opt(cat({space(), str("suffix")})), zone}),
        cat({str("hours"), space(), str("suffix"), zone}),
        cat({str("hours"), ins(" o'clock"), zone}),
        cat({counted("hours", "hour", "hours"), space(), counted("minutes", "minute", "minutes"), ins(" and "),
             counted("seconds", "second", "seconds")}),
    });
    const Fst telephone = cat({opt(cat({str("country_code"), ins(", ")})), str("number_part"),
                               opt(cat({ins(", extension "), str("extension")}))});
    const Fst electronic = uni({
        cat({str("username"), ins(" at "), str("domain")}),
        cat({str("protocol"), ins(" colon slash slash "), str("domain")}),
        str("domain"),
    });
    const Fst classes = uni({
        map("cardinal", cardinalBody),
        map("ordinal", str("integer", ordinal)),
        map("decimal", decimalBody),
        map("fraction", uni({fractionBody, mixedFraction})),
        map("money", money),
        map("measure", measure),
        map("date", date),
        map("time", time),
        map("telephone", telephone),
        map("electronic", electronic),
    });
    // A plain word keeps every byte, quotes included.
    const Fst name = str("name", plus(noneOf(" ")));
    const Fst tokenBody = uni({name, classes});
    return optimize(cat({del(" tokens { "), tokenBody, del(" } ")}));
}

Register verbalize("en_verbalize.fst", buildVerbalize);

}  // namespace
}  // namespace grammarc::en
