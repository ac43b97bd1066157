#include "Classes.hpp"

#include <map>
#include <mutex>
#include <sstream>

namespace grammarc::lang {
namespace {

std::vector<std::string> splitComma(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string item; std::getline(ss, item, ',');) {
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

const Words& byGender(const Settings& s, const std::string& gender) {
    return gender == "f" ? s.feminine : s.masculine;
}

}  // namespace

Numbers makeNumbers(const Settings& s, const Words& w) {
    // Built once per language and gender: the spell-out check is not cheap.
    // (The generator may build several languages at once.)
    static std::mutex lock;
    static std::map<const Words*, Numbers> built;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (auto it = built.find(&w); it != built.end()) return it->second;
    }
    Numbers n;
    n.plain = plainNumber(w, s.scales, s.maxDigits);
    const Fst grouped = groupedNumber(n.plain, s.groupSeparators, s.maxDigits, s.indianGroups);
    n.whole = optimize(uni({n.plain, grouped, cross("0", w(0))}));
    n.signedWhole = optimize(uni({n.whole, cat({crossF(oneOf(s.minusSigns), ins(s.minusWord + " ")), n.whole})}));
    std::lock_guard<std::mutex> hold(lock);
    built.emplace(&w, n);
    return n;
}

Fst cardinalClass(const Settings& s, const Numbers& n) {
    const Fst code = compose(cat({acc("0"), digits(1, 15)}), spelledDigits(s.cardinal, 2, 16, " "));
    const Fst quantity = uni({n.signedWhole, weighted(code, 0.1f)});
    return map("cardinal", {str("integer", quantity)});
}

Fst rangeClass(const Settings& s, const Numbers& n) {
    const Fst dash = crossF(oneOf({"-", "\xE2\x80\x93"}), ins(" " + s.rangeWord + " "));
    return map("cardinal", {str("integer", cat({n.whole, dash, n.whole}))});
}

namespace {

// The digits after the decimal mark: one by one, or (fractionAsNumber) 1 to 99 as a number.
Fst fractionDigits(const Settings& s) {
    const Fst spelled = spelledDigits(s.cardinal, 1, 12, " ");
    if (!s.fractionAsNumber) return spelled;
    return uni({enumerate(s.cardinal, 1, 99), weighted(spelled, 0.05f)});
}

}  // namespace

Fst decimalFields(const Settings& s, const Numbers& n, bool withQuantity) {
    std::vector<Fst> parts{str("integer_part", n.signedWhole), del(s.decimalMark), ins(" "), str("fractional_part", fractionDigits(s))};
    if (withQuantity) {
        Pairs q(s.quantities.begin(), s.quantities.end());
        parts.push_back(sp());
        parts.push_back(ins(" "));
        parts.push_back(str("quantity", stringMap(q)));
    }
    return cat(parts);
}

Fst decimalClass(const Settings& s, const Numbers& n) {
    std::vector<Fst> alts{decimalFields(s, n, false)};
    if (!s.quantities.empty()) alts.push_back(decimalFields(s, n, true));
    return map("decimal", {uni(alts)});
}

Fst fractionClass(const Settings& s, const Numbers&) {
    Pairs one, many;
    for (uint64_t d = 2; d <= 100; ++d) {
        one.emplace_back(std::to_string(d), s.denominatorOne(d));
        many.emplace_back(std::to_string(d), s.denominatorMany(d));
    }
    const Fst single = cat({str("numerator", cross("1", s.masculine(1))), del("/"), ins(" "), str("denominator", stringMap(one))});
    const Fst plural = cat({str("numerator", enumerate(s.masculine, 2, 999)), del("/"), ins(" "),
                            str("denominator", stringMap(many))});
    // The plural costs a little more, so that a reading of 1/d never rests on a tie.
    return map("fraction", {uni({single, weighted(plural, 0.01f)})});
}

namespace {

// Number words that end in one of the settings' scale nouns (un millón, deux millions).
Fst scaleEnds(const Settings& s) {
    std::vector<Fst> ends;
    for (const std::string& n : s.scaleNouns) ends.push_back(cat({star(sigma()), acc(" " + n)}));
    return optimize(uni(ends));
}

// A noun after such a number, with the link word: de euros, d'euros (elided before a vowel or h).
std::string linkedNoun(const Settings& s, const std::string& noun) {
    const bool elide = !s.scaleLinkElided.empty() && !noun.empty() &&
                       std::string_view("aeiouyhAEIOUYH").find(noun[0]) != std::string_view::npos;
    return elide ? s.scaleLinkElided + noun : s.scaleLink + " " + noun;
}

}  // namespace

Fst moneyClass(const Context& ctx, const Settings& s) {
    const Numbers masc = makeNumbers(s, s.masculine);
    const Numbers fem = makeNumbers(s, s.feminine);
    const Numbers plain = makeNumbers(s, s.cardinal);
    std::vector<Fst> alts;
    for (const auto& row : table(ctx, s.code + "/data/currencies.tsv")) {
        if (row.size() < 6) continue;
        const Words& w = byGender(s, row[5]);
        const Numbers& num = row[5] == "f" ? fem : masc;
        const bool hasMinor = !row[3].empty();
        auto major = [&](bool one) { return str("currency_maj", ins(one ? row[1] : row[2])); };
        auto minor = [&](bool one) { return str("currency_min", ins(one ? row[3] : row[4])); };
        std::vector<Fst> wholes{cat({str("integer_part", cross("1", w(1))), ins(" "), major(true)}),
                                weighted(cat({str("integer_part", num.whole), ins(" "), major(false)}), 0.5f)};
        // An amount ending in a scale noun takes the link word before the currency, as any noun
        // does (un millón de euros, un million d'euros, deux millions de dollars).
        if (!s.scaleNouns.empty()) {
            wholes.push_back(weighted(cat({str("integer_part", compose(num.whole, scaleEnds(s))), ins(" "),
                                           str("currency_maj", ins(linkedNoun(s, row[2])))}),
                                      0.4f));
        }
        const Fst whole = uni(wholes);
        Pairs cents;
        for (uint64_t c = 2; c <= 99; ++c) cents.emplace_back((c < 10 ? "0" : "") + std::to_string(c), s.masculine(c));
        const Fst fraction = uni({cat({str("fractional_part", cross("01", s.masculine(1))), ins(" "), minor(true)}),
                                  cat({str("fractional_part", stringMap(cents)), ins(" "), minor(false)})});
        std::vector<Fst> amounts{cat({whole, opt(del(s.decimalMark + "00")), ins(" "), preserveOrder()})};
        if (hasMinor) {
            amounts.push_back(cat({whole, del(s.decimalMark), ins(" "), fraction, ins(" "), preserveOrder()}));
            amounts.push_back(cat({del("0" + s.decimalMark), fraction, ins(" "), preserveOrder()}));
        }
        // Digits after the mark that are no cents (one, or three and more) make the amount a
        // decimal of the major unit: 5,100 € is fünf komma eins null null euro.
        const Fst notCents = uni({digits(1, 1), digits(3, 12)});
        amounts.push_back(cat({str("integer_part", plain.whole), del(s.decimalMark), ins(" "),
                               str("fractional_part", compose(notCents, fractionDigits(s))), ins(" "), major(false), ins(" "),
                               preserveOrder()}));
        const Fst amount = uni(amounts);
        const Fst symbol = delF(oneOf(splitComma(row[0])));
        alts.push_back(cat({symbol, opt(sp()), amount}));
        alts.push_back(cat({amount, opt(sp()), symbol}));
    }
    return map("money", {uni(alts)});
}

Fst measureClass(const Context& ctx, const Settings& s) {
    const Numbers masc = makeNumbers(s, s.masculine);
    const Numbers fem = makeNumbers(s, s.feminine);
    const Fst dec = map("decimal", {decimalFields(s, makeNumbers(s, s.cardinal), false)});
    // The written units and their spoken forms, by the gender their number agrees with. Each
    // number is written once before the union of all the units it may stand before, not once
    // per unit: the same quantities, in a machine a fraction of the size to optimise.
    struct Units {
        std::vector<Fst> one, many, linked;
    };
    Units units[2];  // [0] masculine (and neuter), [1] feminine
    std::vector<Fst> anyMany;
    for (const auto& row : table(ctx, s.code + "/data/units.tsv")) {
        if (row.size() < 4) continue;
        Units& u = units[row[3] == "f" ? 1 : 0];
        const Fst written = cat({opt(sp()), delF(oneOf(splitComma(row[0])))});
        u.one.push_back(cat({written, ins(" "), str("units", ins(row[1]))}));
        const Fst many = cat({written, ins(" "), str("units", ins(row[2]))});
        u.many.push_back(many);
        anyMany.push_back(many);
        // A number ending in a scale noun takes the link word before the unit (un million de
        // kilomètres); a percentage is no noun (un million pour cent).
        if (!s.scaleNouns.empty() && row[0].find('%') == std::string::npos) {
            u.linked.push_back(cat({written, ins(" "), str("units", ins(linkedNoun(s, row[2])))}));
        }
    }
    const Fst tail = cat({ins(" "), preserveOrder()});
    std::vector<Fst> alts;
    for (int g = 0; g < 2; ++g) {
        const Units& u = units[g];
        if (u.one.empty()) continue;
        const Words& w = g == 1 ? s.feminine : s.masculine;
        const Numbers& num = g == 1 ? fem : masc;
        const Fst one = map("cardinal", {str("integer", cross("1", w(1)))});
        const Fst many = map("cardinal", {str("integer", num.signedWhole)});
        alts.push_back(cat({one, uni(u.one), tail}));
        alts.push_back(weighted(cat({many, uni(u.many), tail}), 0.5f));
        if (!u.linked.empty()) {
            const Fst scaled = map("cardinal", {str("integer", compose(num.whole, scaleEnds(s)))});
            alts.push_back(weighted(cat({scaled, uni(u.linked), tail}), 0.4f));
        }
        // A range before a unit: 10-20 km, zehn bis zwanzig kilometer.
        if (!s.rangeWord.empty()) {
            const Fst range = map("cardinal", {str("integer", cat({num.whole, crossF(oneOf({"-", "\xE2\x80\x93"}), ins(" " + s.rangeWord + " ")),
                                                                   num.whole}))});
            alts.push_back(weighted(cat({range, uni(u.many), tail}), 0.5f));
        }
    }
    if (!anyMany.empty()) alts.push_back(cat({dec, uni(anyMany), tail}));
    return map("measure", {optimize(uni(alts))});
}

Fst countedNounItem(const Settings& s) {
    const Numbers plain = makeNumbers(s, s.cardinal);
    const Numbers masc = makeNumbers(s, s.masculine);
    const Fst blank = bytesOf(" \t\n\r");
    const Fst rest = star(noneOf(" \t\n\r"));
    // A noun starts with a letter: a to z, A to Z or a letter of Latin-1 (é, ñ, Ö, ...).
    const Fst noun = cat({uni({byteRange('a', 'z'), byteRange('A', 'Z'), cat({byteRange(0xC3, 0xC3), byteRange(0x80, 0xBF)})}),
                          rest});
    const Fst gap = cat({delF(plus(blank)), ins(" ")});
    auto number = [](const Fst& words) { return token(map("cardinal", {str("integer", words)})); };
    std::vector<Fst> alts{
        weighted(cat({number(masc.signedWhole), gap, name(noun)}), 5.0f),
        // A year (1000 to 2999 without separators) before a word is read alone: en 2021 hubo.
        weighted(cat({number(compose(cat({bytesOf("12"), digits(3, 3)}), plain.plain)), gap, name(noun)}), 4.8f),
    };
    std::vector<Fst> others;
    if (!s.notNouns.empty()) others.push_back(cat({oneOf(s.notNouns), star(bytesOf(".,;:!?)]}\"'"))}));
    // A noun written with its link already (d'euros, d’euros).
    if (!s.scaleLinkElided.empty()) {
        std::string curly = s.scaleLinkElided;
        if (const size_t q = curly.find('\''); q != std::string::npos) curly.replace(q, 1, "\xE2\x80\x99");
        others.push_back(cat({oneOf({s.scaleLinkElided, curly}), rest}));
    }
    if (!others.empty()) alts.push_back(weighted(cat({number(plain.signedWhole), gap, name(uni(others))}), 4.0f));
    if (!s.scaleNouns.empty()) {
        std::vector<Fst> ends;
        for (const std::string& w : s.scaleNouns) ends.push_back(cat({star(sigma()), acc(" " + w)}));
        const Fst scaled = number(compose(masc.signedWhole, optimize(uni(ends))));
        const Fst vowel = uni({bytesOf("aeiouyhAEIOUYH"), cat({byteRange(0xC3, 0xC3), byteRange(0x80, 0xBF)})});
        const Fst linked = cat({name(ins(s.scaleLink)), ins(" "), name(noun)});
        if (s.scaleLinkElided.empty()) {
            alts.push_back(weighted(cat({scaled, gap, linked}), 4.5f));
        } else {
            const Fst consonant = cat({noneOf("aeiouyhAEIOUYH \t\n\r\xC3\"'"), rest});
            alts.push_back(weighted(cat({scaled, gap, cat({name(ins(s.scaleLink)), ins(" "), name(compose(consonant, noun))})}), 4.5f));
            alts.push_back(weighted(cat({scaled, gap, name(cat({ins(s.scaleLinkElided), cat({vowel, rest})}))}), 4.5f));
        }
    }
    return optimize(uni(alts));
}

Fst cardinalBody() { return vstr("integer"); }

Fst decimalBody(const std::string& point) {
    return cat({vstr("integer_part"), ins(" " + point + " "), vstr("fractional_part"), opt(cat({ins(" "), vstr("quantity")}))});
}

Fst fractionBody(const std::string&) { return cat({vstr("numerator"), ins(" "), vstr("denominator")}); }

Fst moneyBody(const std::string& minorJoiner, const std::string& point) {
    return uni({cat({vstr("integer_part"), ins(" "), vstr("currency_maj"),
                     opt(cat({ins(" " + minorJoiner), vstr("fractional_part"), ins(" "), vstr("currency_min")})), vflag()}),
                cat({vstr("fractional_part"), ins(" "), vstr("currency_min"), vflag()}),
                cat({vstr("integer_part"), ins(" " + point + " "), vstr("fractional_part"), ins(" "), vstr("currency_maj"), vflag()})});
}

Fst measureBody(const std::string& point) {
    return cat({uni({vmap("cardinal", cardinalBody()), vmap("decimal", decimalBody(point))}), ins(" "), vstr("units"), vflag()});
}

}  // namespace grammarc::lang
