// English classify grammar: written text to tag text, one "tokens" field per token.
#include "Common.hpp"
#include "common/Lang.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace grammarc::en {
namespace {

Fst str(const std::string& key, Fst value) { return cat({ins(key + ": \""), std::move(value), ins("\"")}); }
Fst map(const std::string& key, std::vector<Fst> body) {
    std::vector<Fst> parts{ins(key + " { ")};
    for (size_t k = 0; k < body.size(); ++k) {
        if (k) parts.push_back(ins(" "));
        parts.push_back(std::move(body[k]));
    }
    parts.push_back(ins(" }"));
    return cat(parts);
}
Fst preserveOrder() { return ins("preserve_order: true"); }
Fst token(Fst inner) { return cat({ins("tokens { "), std::move(inner), ins(" }")}); }
Fst name(Fst value) { return token(str("name", std::move(value))); }
Fst sp() { return del(" "); }
Fst digits(int lo, int hi) { return repeat(byteRange('0', '9'), lo, hi); }

// Plain numbers: quantities, and codes (a leading zero or five digits and more) read digit by digit.
Fst cardinalClass() {
    Fst code = uni({cat({acc("0"), digits(1, 40)}), digits(5, 40)});
    Fst spelled = compose(code, spelledDigits(2, 40));
    Fst quantity = uni({cardinal(), weighted(spelled, 0.1f)});
    Fst scaled = cat({unsignedCardinal(), sp(), ins(" "),
                      uni({acc("thousand"), acc("million"), acc("billion"), acc("trillion")})});
    return map("cardinal", {str("integer", uni({quantity, scaled}))});
}

Fst ordinalClass() {
    Fst suffix = delF(uni({acc("st"), acc("nd"), acc("rd"), acc("th")}));
    return map("ordinal", {str("integer", cat({plainCardinal(), suffix}))});
}

Fst fractionDigits() { return spelledDigits(1, 12); }
Fst quantityWord() { return uni({acc("thousand"), acc("million"), acc("billion"), acc("trillion")}); }

Fst decimalBody(bool withQuantity) {
    Fst intPart = uni({cardinal(), cross("-", "minus")});
    std::vector<Fst> withInt{str("integer_part", intPart), cat({del("."), str("fractional_part", fractionDigits())})};
    std::vector<Fst> bare{cat({del("."), str("fractional_part", fractionDigits())})};
    if (withQuantity) {
        withInt.push_back(cat({sp(), str("quantity", quantityWord())}));
        bare.push_back(cat({sp(), str("quantity", quantityWord())}));
    }
    // Fields are joined with spaces by map(); glue the pieces by hand instead.
    Fst a = cat({withInt[0], ins(" "), withInt[1]});
    Fst b = bare[0];
    if (withQuantity) {
        a = cat({a, ins(" "), withInt[2]});
        b = cat({b, ins(" "), bare[1]});
    }
    return uni({a, b});
}

Fst decimalClass() {
    return uni({map("decimal", {decimalBody(false)}), map("decimal", {decimalBody(true)})});
}

Fst fractionClass() {
    const Fst n = uni({cross("0", "zero"), chunkFst(false)});
    const Fst simple = cat({str("numerator", n), del("/"), ins(" "), str("denominator", chunkFst(false))});
    // 1 1/2: a whole number before the fraction.
    const Fst mixed = cat({str("integer_part", cardinal()), sp(), ins(" "), simple});
    return map("fraction", {uni({simple, mixed})});
}

Fst moneyClass(const Context& ctx) {
    std::vector<Fst> alts;
    const Fst one = cross("1", "one");
    // Cents are always two digits ("$2.05"); one digit after the point is tenths ("$2.9").
    Pairs centPairs;
    for (unsigned c = 1; c <= 99; ++c) centPairs.emplace_back((c < 10 ? "0" : "") + std::to_string(c), words(c));
    const Fst cents = stringMap(centPairs);
    const Fst centsOne = cross("01", "one");
    // "2.5" is two and a half, fifty cents.
    Pairs tenths;
    for (unsigned d = 1; d <= 9; ++d) tenths.emplace_back(std::to_string(d), words(d * 10));
    const Fst tenth = stringMap(tenths);
    for (const auto& row : readTsv(ctx.data("en/data/currencies.tsv"))) {
        if (row.size() < 3) continue;
        const std::string& sym = row[0];
        const bool minor = row.size() >= 5 && !row[3].empty();
        Fst symbol = cat({del(sym), opt(sp())});
        auto major = [&](bool singular) { return str("currency_maj", ins(singular ? row[1] : row[2])); };
        auto minorUnit = [&](bool singular) { return str("currency_min", ins(singular ? row[3] : row[4])); };
        Fst whole = uni({cat({str("integer_part", one), ins(" "), major(true)}),
                         weighted(cat({str("integer_part", unsignedCardinal()), ins(" "), major(false)}), 0.5f)});
        // $5 and $3.00
        alts.push_back(cat({symbol, whole, opt(del(".00")), ins(" "), preserveOrder()}));
        if (minor) {
            Fst fraction = uni({cat({del("."), str("fractional_part", centsOne), ins(" "), minorUnit(true)}),
                                weighted(cat({del("."), str("fractional_part", cents), ins(" "), minorUnit(false)}), 0.5f),
                                weighted(cat({del("."), str("fractional_part", tenth), ins(" "), minorUnit(false)}), 0.5f)});
            // $5.50
            alts.push_back(cat({symbol, whole, ins(" "), fraction, ins(" "), preserveOrder()}));
            // $0.99 and $.99
            alts.push_back(cat({symbol, opt(del("0")), fraction, ins(" "), preserveOrder()}));
        }
        // $1.5 million, $2 million
        Fst scale = uni({quantityWord(), cross("K", "thousand"), cross("k", "thousand"), cross("M", "million"),
                         cross("B", "billion")});
        Fst scaled = cat({opt(sp()), str("quantity", scale), ins(" "), major(false)});
        alts.push_back(cat({symbol, decimalBody(false), ins(" "), scaled, ins(" "), preserveOrder()}));
        alts.push_back(cat({symbol, str("integer_part", unsignedCardinal()), ins(" "), scaled, ins(" "),
                            preserveOrder()}));
    }
    return map("money", {uni(alts)});
}

Fst measureClass(const Context& ctx) {
    const auto units = readTsv(ctx.data("en/data/units.tsv"));
    // "/s": per second, after a unit (5 km/s) or a bare number (60/s).
    std::vector<Fst> perAlts;
    for (const auto& row : units) {
        if (row.size() >= 3 && row[0] != "%") perAlts.push_back(cross(row[0], row[1]));
    }
    const Fst perUnit = uni(perAlts);
    const Fst per = cat({del("/"), ins(" per "), perUnit});
    std::vector<Fst> singular, plural;
    for (const auto& row : units) {
        if (row.size() < 3) continue;
        const std::string& u = row[0];
        // A unit of one letter needs a space before it; longer ones may be attached.
        Fst gap = u.size() == 1 && u[0] >= 'A' && u[0] <= 'z' ? sp() : opt(sp());
        singular.push_back(cat({gap, str("units", cat({cross(u, row[1]), opt(per)}))}));
        plural.push_back(cat({gap, str("units", cat({cross(u, row[2]), opt(per)}))}));
    }
    Fst one = map("cardinal", {str("integer", cross("1", "one"))});
    Fst many = map("cardinal", {str("integer", cardinal())});
    Fst dec = map("decimal", {decimalBody(false)});
    const Fst perOnly = str("units", cat({del("/"), ins("per "), perUnit}));
    return map("measure", {uni({cat({one, ins(" "), uni(singular), ins(" "), preserveOrder()}),
                                weighted(cat({many, ins(" "), uni(plural), ins(" "), preserveOrder()}), 0.5f),
                                cat({dec, ins(" "), uni(plural), ins(" "), preserveOrder()}),
                                weighted(cat({many, ins(" "), perOnly, ins(" "), preserveOrder()}), 0.5f)})});
}

Fst monthNames(const Context& ctx) {
    Pairs p;
    for (const auto& row : readTsv(ctx.data("en/data/months.tsv"))) {
        std::string cap = row[1];
        cap[0] = static_cast<char>(cap[0] - 'a' + 'A');
        // Capitalised only: "may" and "march" are ordinary words too.
        p.emplace_back(cap, row[1]);
        if (row.size() > 2 && !row[2].empty()) {
            std::string abbrCap = row[2];
            abbrCap[0] = static_cast<char>(abbrCap[0] - 'a' + 'A');
            p.emplace_back(abbrCap, row[1]);
            p.emplace_back(abbrCap + ".", row[1]);
        }
    }
    p.emplace_back("Sept", "september");
    p.emplace_back("Sept.", "september");
    return stringMap(p);
}

Fst dateClass(const Context& ctx) {
    Pairs years;
    for (unsigned y = 1000; y <= 2999; ++y) years.emplace_back(std::to_string(y), yearWords(y));
    const Fst year = stringMap(years);
    Pairs mn;
    const auto months = readTsv(ctx.data("en/data/months.tsv"));
    for (const auto& row : months) {
        const unsigned m = static_cast<unsigned>(std::stoul(row[0]));
        mn.emplace_back(std::to_string(m), row[1]);
        if (m < 10) mn.emplace_back("0" + std::to_string(m), row[1]);
    }
    const Fst monthNumber = stringMap(mn);
    const Fst day = numberMap(1, 31, true);
    const Fst dayOver12 = numberMap(13, 31, false);
    const Fst suffix = opt(delF(uni({acc("st"), acc("nd"), acc("rd"), acc("th")})));
    const Fst names = monthNames(ctx);
    std::vector<Fst> alts{
        // 2024-01-05 and 2024/01/05
        cat({str("year", year), del("-"), ins(" "), str("month", monthNumber), del("-"), ins(" "), str("day", day)}),
        cat({str("year", year), del("/"), ins(" "), str("month", monthNumber), del("/"), ins(" "), str("day", day)}),
        // 01/05/2024, month first
        cat({str("month", monthNumber), del("/"), ins(" "), str("day", day), del("/"), ins(" "), str("year", year)}),
        // 25/12/2024, a day that cannot be a month first
        cat({str("day", dayOver12), del("/"), ins(" "), str("month", monthNumber), del("/"), ins(" "),
             str("year", year)}),
        // January 5, 2024 and Jan 5
        // (the comma stays with the year: january fifth, twenty twenty four)
        cat({str("month", names), sp(), ins(" "), str("day", cat({day, suffix})),
             opt(cat({del(","), sp(), ins(" "), str("year", cat({ins(", "), year}))}))}),
        // 5 January 2024
        cat({str("day", cat({day, suffix})), sp(), ins(" "), str("month", names), opt(cat({sp(), ins(" "), str("year", year)}))}),
        // 1905, 1990s, 500 BC
        str("year", yearFields()),
    };
    return map("date", {uni(alts)});
}

Fst timeClass(const Context& ctx) {
    const Fst hours = numberMap(0, 23, true);
    const Fst hours12 = numberMap(1, 12, true);
    Pairs m;
    for (unsigned n = 1; n <= 59; ++n) {
        const std::string w = n < 10 ? "oh " + words(n) : words(n);
        m.emplace_back((n < 10 ? "0" : "") + std::to_string(n), w);
    }
    const Fst minutes = stringMap(m);
    const Fst sixty = numberMap(0, 59, true);
    Pairs s;
    for (const char* am : {"am", "AM", "a.m.", "A.M."}) s.emplace_back(am, "AM");
    for (const char* pm : {"pm", "PM", "p.m.", "P.M."}) s.emplace_back(pm, "PM");
    const Fst suffix = str("suffix", stringMap(s));
    Pairs z;
    for (const auto& row : readTsv(ctx.data("en/data/zones.tsv"))) {
        std::string lowerZone = row[0];
        for (char& c : lowerZone) c = static_cast<char>(c - 'A' + 'a');
        z.emplace_back(row[0], row[0]);
        z.emplace_back(lowerZone, row[0]);
    }
    const Fst zone = cat({sp(), ins(" "), str("zone", stringMap(z))});
    const Fst hm = cat({str("hours", hours), del(":"), uni({del("00"), cat({ins(" "), str("minutes", minutes)})})});
    const Fst hm12 = cat({str("hours", hours12), del(":"), uni({del("00"), cat({ins(" "), str("minutes", minutes)})})});
    std::vector<Fst> alts{
        cat({hm, opt(zone)}),
        cat({hm12, opt(sp()), ins(" "), suffix, opt(zone)}),
        cat({str("hours", hours12), opt(sp()), ins(" "), suffix, opt(zone)}),
        cat({str("hours", hours), del(":"), ins(" "), str("minutes", sixty), del(":"), ins(" "), str("seconds", sixty)}),
    };
    return map("time", {uni(alts)});
}

Fst telephoneClass() {
    auto group = [](int n) { return spelledDigits(n, n); };
    // The groups of ten digits are parted by dashes, blanks or dots (555-123-4567, 555 123 4567,
    // 555.123.4567), a bracketed area code also by nothing; seven digits by a dash or a blank.
    const Fst dash = cat({del("-"), ins(", ")});
    const Fst blank = cat({sp(), ins(", ")});
    const Fst parted = uni({dash, blank, cat({del("."), ins(", ")})});
    const Fst area = uni({cat({group(3), parted}), cat({del("("), group(3), del(")"), uni({parted, ins(", ")})})});
    const Fst ten = cat({area, group(3), parted, group(4)});
    const Fst seven = cat({group(3), uni({dash, blank}), group(4)});
    const Fst country = cat({str("country_code", cat({cross("+", "plus "), spelledDigits(1, 3)})), uni({sp(), del("-")}),
                             ins(" ")});
    // 1-800-555-1212: a leading 1 before the ten digits is the country code of its own.
    const Fst trunk = cat({str("country_code", cross("1", "one")), uni({sp(), del("-")}), ins(" ")});
    const Fst extension =
        cat({sp(), uni({del("ext."), del("ext"), del("x")}), opt(sp()), ins(" "), str("extension", spelledDigits(1, 6))});
    // After a country code other countries' groups, each read digit by digit (+44 20 7946 0958).
    const Fst abroad = cat({spelledDigits(1, 4), plus(cat({parted, spelledDigits(2, 8)}))});
    return map("telephone", {uni({cat({opt(country), str("number_part", uni({ten, seven})), opt(extension)}),
                                  cat({country, str("number_part", abroad), opt(extension)}),
                                  cat({trunk, str("number_part", ten), opt(extension)})})});
}

Fst electronicClass(const Context& ctx) {
    const Fst part = plus(alnum());
    const Fst sym = uni({cross(".", " dot "), cross("-", " dash "), cross("_", " underscore "), cross("+", " plus ")});
    const Fst user = cat({part, star(cat({sym, part}))});
    Pairs t;
    for (const auto& row : readTsv(ctx.data("en/data/tlds.tsv"))) t.emplace_back(row[0], row[1]);
    const Fst label = cat({part, star(cat({cross("-", " dash "), part}))});
    const Fst domain = cat({star(cat({label, cross(".", " dot ")})), label, cross(".", " dot "), stringMap(t)});
    const Fst pathSym = uni({cross(".", " dot "), cross("-", " dash "), cross("_", " underscore ")});
    const Fst path = star(cat({cross("/", " slash "), opt(cat({part, star(cat({pathSym, part}))}))}));
    const Fst www = opt(cross("www.", "WWW dot "));
    Pairs proto{{"http://", "HTTP"}, {"https://", "HTTPS"}, {"ftp://", "FTP"}};
    std::vector<Fst> alts{
        cat({str("username", user), del("@"), ins(" "), str("domain", domain)}),
        cat({str("protocol", stringMap(proto)), ins(" "), str("domain", cat({www, domain, path}))}),
        str("domain", cat({www, domain, path})),
    };
    return map("electronic", {uni(alts)});
}

Fst buildClassify(const Context& ctx) {
    if (std::getenv("GRAMMARC_SIZES")) {
        auto timed = [](const char* what, Fst f) {
            const auto t0 = std::chrono::steady_clock::now();
            Fst o = optimize(f);
            std::fprintf(stderr, "  %-12s %8d raw %8d optimized %.2fs\n", what, f.NumStates(), o.NumStates(),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        };
        timed("years", yearFields());
        timed("whitelist", whitelistItem(ctx));
        timed("roman", romanItem());
        timed("range+math", rangeAndMathItem(moneyClass(ctx), yearFields(), measureClass(ctx), timeClass(ctx), dateClass(ctx)));
        timed("serial", serialItem());
        timed("address", addressItem(ctx));
        auto show = [](const char* what, Fst f) {
            const auto t0 = std::chrono::steady_clock::now();
            Fst o = optimize(f);
            std::fprintf(stderr, "  %-12s %8d raw %8d optimized %.2fs\n", what, f.NumStates(), o.NumStates(),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        };
        show("cardinal", cardinalClass());
        show("ordinal", ordinalClass());
        show("decimal", decimalClass());
        show("fraction", fractionClass());
        show("money", moneyClass(ctx));
        show("measure", measureClass(ctx));
        show("date", dateClass(ctx));
        show("time", timeClass(ctx));
        show("telephone", telephoneClass());
        show("electronic", electronicClass(ctx));
    }
    const Fst semiotic = uni({
        weighted(cardinalClass(), 1.0f),
        weighted(ordinalClass(), 1.0f),
        weighted(decimalClass(), 1.0f),
        weighted(fractionClass(), 1.1f),
        weighted(moneyClass(ctx), 0.9f),
        weighted(measureClass(ctx), 0.9f),
        weighted(dateClass(ctx), 0.8f),
        weighted(timeClass(ctx), 0.9f),
        weighted(telephoneClass(), 0.9f),
        weighted(electronicClass(ctx), 0.9f),
    });
    // Punctuation next to a number, date, ... is a token of its own.
    // The Spanish inverted marks open a quotation in English text too (¿5?).
    const Fst leading = cat({weighted(name(plus(uni({bytesOf("([{\"'"), acc("\xC2\xBF"), acc("\xC2\xA1"),
                                                     lang::quotationMark()}))),
                                      1.0f),
                             ins(" ")});
    const Fst trailing = cat({ins(" "), weighted(name(plus(uni({bytesOf(".,;:!?)]}\"'"), lang::quotationMark()}))), 1.0f)});
    const Fst semioticItem = cat({opt(leading), token(semiotic), opt(trailing)});
    // Anything else is a plain word, punctuation and all.
    // Tokens are separated by runs of spaces, tabs and line breaks.
    const std::string blanks = " \t\n\r";
    const Fst word = weighted(name(plus(noneOf(blanks))), 10.0f);
    // An ampersand is read "and", also between capitals (AT&T: AT and T).
    const Fst caps = plus(upper());
    const Fst ampersand = weighted(uni({name(cross("&", "and")),
                                        cat({name(caps), ins(" "), name(cross("&", "and")), ins(" "),
                                             name(cat({caps, star(bytesOf(".,;:!?)]}\"'"))}))})}),
                                   5.0f);
    const Fst whitelist = cat({weighted(whitelistItem(ctx), 2.0f), opt(trailing)});
    const Fst ranges = rangeAndMathItem(moneyClass(ctx), yearFields(), measureClass(ctx), timeClass(ctx), dateClass(ctx));
    const Fst combined = cat({opt(leading), weighted(uni({romanItem(), ranges}), 1.5f), opt(trailing)});
    // Serial numbers cost more than any class that reads the same text (5km, 24/7,
    // 1st); capitals and a final 0, 1 or 2 (A1, XYZ0) stay a word.
    const Fst serial = cat({opt(leading), uni({weighted(serialItem(), 3.0f),
                                               weighted(name(cat({plus(upper()), bytesOf("012")})), 2.5f)}),
                            opt(trailing)});
    const Fst address = cat({opt(leading), weighted(addressItem(ctx), 3.0f), opt(trailing)});
    const Fst item = uni({word, semioticItem, ampersand, whitelist, combined, serial, address});
    const Fst gap = delF(plus(bytesOf(blanks)));
    const Fst sentence = cat({opt(gap), item, star(cat({gap, ins(" "), item})), opt(gap)});
    return optimize(sentence);
}

Register classify("en_classify.fst", buildClassify);

}  // namespace
}  // namespace grammarc::en
