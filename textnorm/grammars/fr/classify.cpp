// French classify grammar: written text to tag text.
#include "Settings.hpp"

#include <sstream>

namespace grammarc::fr {
namespace {

using namespace lang;

Fst monthNames(const Context& ctx, bool byNumber) {
    Pairs p;
    for (const auto& row : table(ctx, "fr/data/months.tsv")) {
        const unsigned m = static_cast<unsigned>(std::stoul(row[0]));
        if (byNumber) {
            p.emplace_back(std::to_string(m), row[1]);
            if (m < 10) p.emplace_back("0" + std::to_string(m), row[1]);
            continue;
        }
        p.emplace_back(row[1], row[1]);
        if (row.size() > 2) {
            std::stringstream ss(row[2]);
            for (std::string a; std::getline(ss, a, ',');) {
                if (!a.empty()) p.emplace_back(a, row[1]);
            }
        }
    }
    return stringMap(p);
}

// The first of the month is "premier", the other days are cardinals.
Fst days() {
    return enumerate([](uint64_t n) { return n == 1 ? std::string("premier") : settings().cardinal(n); }, 1, 31, 2);
}

Fst dateClass(const Context& ctx) {
    const Fst day = str("day", days());
    const Fst year = str("year", enumerate(settings().cardinal, 1000, 2999));
    const Fst month = str("month", monthNames(ctx, true));
    const Fst named = str("month", monthNames(ctx, false));
    const Fst first = str("day", cat({cross("1", "premier"), delF(oneOf({"er", "ᵉʳ"}))}));
    return map("date", {uni({
                           // 05/01/2024, day first
                           cat({day, del("/"), ins(" "), month, del("/"), ins(" "), year}),
                           // 5 mai 2024, 1er mai
                           cat({uni({day, first}), sp(), ins(" "), named, opt(cat({sp(), ins(" "), year}))}),
                           // 2024-01-05
                           cat({year, del("-"), ins(" "), month, del("-"), ins(" "), day}),
                       })});
}

Fst timeClass() {
    const Fst hours = str("hours", enumerate(settings().feminine, 0, 24, 2));
    const Fst minutes = str("minutes", enumerate(settings().cardinal, 1, 59, 2));
    const Fst h = cat({opt(sp()), del("h"), opt(sp())});
    return map("time", {uni({
                           // 14h30, 14 h 30, 14h, 14h00
                           cat({hours, h, opt(uni({del("00"), cat({ins(" "), minutes})}))}),
                           // 14:30
                           cat({hours, del(":"), uni({del("00"), cat({ins(" "), minutes})})}),
                       })});
}

Fst ordinalClass() {
    const Fst masc = enumerate([](uint64_t n) { return spell()(n, "%spellout-ordinal-masculine"); }, 2, 999);
    const Fst first = uni({cat({cross("1", "premier"), delF(oneOf({"er", "ᵉʳ"}))}),
                           cat({cross("1", "première"), delF(oneOf({"re", "ère", "ʳᵉ"}))})});
    const Fst other = cat({masc, delF(oneOf({"e", "ème", "ᵉ", "è"}))});
    return map("ordinal", {str("integer", uni({first, other}))});
}

// Groups past the longest number read as one (twelve digits), as in 1 000 000 000 000, stay as
// written, one group a word. Its weight is below that of any reading of the groups as two numbers
// (a number and a code of zeros, or a number and a counted noun or amount after it), so such a
// run is never read in part.
Fst longGroups() {
    const Fst group = cat({sp(), ins(" "), name(digits(3, 3))});
    return weighted(cat({name(cat({byteRange('1', '9'), digits(0, 2)})), group, group, group, group, star(group)}), -9.0f);
}

Fst buildClassify(const Context& ctx) {
    const Settings& s = settings();
    const Numbers n = makeNumbers(s, s.cardinal);
    const Fst semiotic = uni({
        weighted(cardinalClass(s, n), 1.0f),
        weighted(rangeClass(s, n), 1.0f),
        weighted(ordinalClass(), 1.0f),
        weighted(decimalClass(s, n), 1.0f),
        weighted(fractionClass(s, n), 1.1f),
        weighted(moneyClass(ctx, s), 0.9f),
        weighted(measureClass(ctx, s), 0.9f),
        weighted(dateClass(ctx), 0.8f),
        weighted(timeClass(), 0.9f),
    });
    return spacedSentence(semiotic, uni({countedNounItem(s), longGroups()}));
}

Register classify("fr_classify.fst", buildClassify);

}  // namespace
}  // namespace grammarc::fr
