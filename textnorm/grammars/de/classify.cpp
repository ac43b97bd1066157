// German classify grammar: written text to tag text.
#include "Settings.hpp"

#include <sstream>

namespace grammarc::de {
namespace {

using namespace lang;

const char* const kBlanks = " \t\n\r";

Fst word() { return plus(noneOf(kBlanks)); }

Fst monthNames(const Context& ctx) {
    Pairs p;
    for (const auto& row : table(ctx, "de/data/months.tsv")) {
        std::string cap = row[1];
        if (cap.compare(0, 1, "m") == 0 && cap == "märz") cap = "März";
        else cap[0] = static_cast<char>(cap[0] - 'a' + 'A');
        p.emplace_back(cap, row[1]);
        if (row.size() > 2) {
            std::stringstream ss(row[2]);
            for (std::string a; std::getline(ss, a, ',');) {
                if (!a.empty()) p.emplace_back(a, row[1]);
            }
        }
    }
    return stringMap(p);
}

Fst monthNumbers(const Context& ctx) {
    Pairs p;
    for (const auto& row : table(ctx, "de/data/months.tsv")) {
        const unsigned m = static_cast<unsigned>(std::stoul(row[0]));
        p.emplace_back(std::to_string(m), row[1]);
        if (m < 10) p.emplace_back("0" + std::to_string(m), row[1]);
    }
    return stringMap(p);
}

// Days as ordinals in the form the grammar case needs: fünfter (alone), fünften (am, vom, zum).
Fst days(const char* ruleSet) { return enumerate([=](uint64_t n) { return spell()(n, ruleSet); }, 1, 31, 2); }

Fst years() { return enumerate([](uint64_t n) { return spell()(n, "%spellout-numbering-year"); }, 1000, 2999); }

Fst dateFields(const Context& ctx, const char* dayForm) {
    const Fst day = str("day", days(dayForm));
    const Fst month = str("month", monthNumbers(ctx));
    const Fst year = str("year", years());
    const Fst named = str("month", monthNames(ctx));
    return uni({
        // 05.01.2024 and 5.1.2024
        cat({day, del("."), ins(" "), month, del("."), ins(" "), year}),
        // 5. Januar 2024, 5. Januar
        cat({day, del("."), sp(), ins(" "), named, opt(cat({sp(), ins(" "), year}))}),
        // 2024-01-05
        cat({year, del("-"), ins(" "), month, del("-"), ins(" "), day}),
    });
}

Fst dateClass(const Context& ctx, const char* dayForm) { return map("date", {dateFields(ctx, dayForm)}); }

Fst timeClass() {
    // ein uhr, not eins uhr.
    Pairs h;
    for (uint64_t n = 0; n <= 24; ++n) {
        const std::string w = n == 1 ? "ein" : spell()(n, "%spellout-numbering");
        h.emplace_back(std::to_string(n), w);
        if (n < 10) h.emplace_back("0" + std::to_string(n), w);
    }
    const Fst hours = str("hours", stringMap(h));
    const Fst minutes = str("minutes", enumerate(settings().cardinal, 1, 59, 2));
    const Fst seconds = str("seconds", enumerate(settings().cardinal, 0, 59, 2));
    const Fst uhr = cat({opt(sp()), del("Uhr")});
    const Fst sep = delF(oneOf({":", "."}));
    return map("time", {uni({
                           cat({hours, del(":"), uni({del("00"), cat({ins(" "), minutes})}), opt(uhr)}),
                           cat({hours, sep, uni({del("00"), cat({ins(" "), minutes})}), uhr}),
                           cat({hours, uhr}),
                           cat({hours, del(":"), ins(" "), minutes, del(":"), ins(" "), seconds, opt(uhr)}),
                       })});
}

// 3 Tsd., 1 Mio., 250 Mrd.: the whole amount in words (dreitausend, eine million, zweihundertfünfzig milliarden).
Fst abbreviatedScales() {
    const std::pair<const char*, uint64_t> written[] = {{"Tsd.", 1000}, {"Mio.", 1000000}, {"Mrd.", 1000000000}};
    std::vector<Fst> alts;
    for (const auto& [abbreviation, scale] : written) {
        Pairs p;
        for (uint64_t n = 1; n <= 999; ++n) p.emplace_back(std::to_string(n), spell()(n * scale, "%spellout-numbering"));
        alts.push_back(cat({stringMap(p), opt(sp()), del(abbreviation)}));
    }
    return map("cardinal", {str("integer", optimize(uni(alts)))});
}

Fst ordinalWords(const char* ruleSet = "%spellout-ordinal") {
    return enumerate([=](uint64_t n) { return spell()(n, ruleSet); }, 1, 999);
}

Fst buildClassify(const Context& ctx) {
    const Settings& s = settings();
    const Numbers n = makeNumbers(s, s.cardinal);
    const Fst semiotic = uni({
        weighted(cardinalClass(s, n), 1.0f),
        weighted(rangeClass(s, n), 1.0f),
        weighted(abbreviatedScales(), 1.0f),
        weighted(decimalClass(s, n), 1.0f),
        weighted(fractionClass(s, n), 1.1f),
        weighted(moneyClass(ctx, s), 0.9f),
        weighted(measureClass(ctx, s), 0.9f),
        weighted(dateClass(ctx, "%spellout-ordinal-r"), 0.8f),
        // 1100 to 1999 alone are read as years are: neunzehnhundertfünf.
        weighted(map("date", {str("year", enumerate([](uint64_t y) { return spell()(y, "%spellout-numbering-year"); }, 1100, 1999))}), 0.8f),
        weighted(timeClass(), 0.9f),
    });
    // "3." before a word is an ordinal (der 3. Platz); "am 5. Mai" takes the dative, and so do
    // "dem" and the accusative "den" (Montag, den 1. Januar: den ersten januar).
    const Fst ordinal = cat({token(map("ordinal", {str("integer", cat({ordinalWords(), del(".")}))})), delF(plus(bytesOf(kBlanks))),
                             ins(" "), weighted(name(word()), 10.0f)});
    // A name holds one word, so "bis zum" is two of them.
    const Fst blanks = delF(plus(bytesOf(kBlanks)));
    const Fst preposition = uni({name(oneOf({"am", "Am", "vom", "Vom", "zum", "Zum", "den", "Den", "dem", "Dem"})),
                                 cat({name(oneOf({"bis", "Bis"})), blanks, ins(" "), name(acc("zum"))})});
    const Fst dative = cat({preposition, blanks, ins(" "), token(dateClass(ctx, "%spellout-ordinal-n"))});
    // After a preposition that holds the article, or an article, of the dative or the genitive
    // ("im 2. Stock", "dem 3. Kind", "des 4. Jahres"), the ordinal ends in -en: im zweiten Stock.
    const Fst inflecting = name(oneOf({"im", "Im", "am", "Am", "vom", "Vom", "zum", "Zum", "beim", "Beim", "zur",
                                       "Zur", "dem", "Dem", "den", "Den", "des", "Des"}));
    const Fst inflected = cat({inflecting, blanks, ins(" "),
                               token(map("ordinal", {str("integer", cat({ordinalWords("%spellout-ordinal-n"), del(".")}))})),
                               blanks, ins(" "), weighted(name(word()), 10.0f)});
    const Fst extra = uni({weighted(ordinal, 1.0f), weighted(dative, 0.8f), weighted(inflected, 0.9f)});
    return spacedSentence(semiotic, extra);
}

Register classify("de_classify.fst", buildClassify);

}  // namespace
}  // namespace grammarc::de
