// Spanish classify grammar: written text to tag text.
#include "Settings.hpp"

namespace grammarc::es {
namespace {

using namespace lang;

Fst monthNames(const Context& ctx, bool byNumber) {
    Pairs p;
    for (const auto& row : table(ctx, "es/data/months.tsv")) {
        const unsigned m = static_cast<unsigned>(std::stoul(row[0]));
        if (byNumber) {
            p.emplace_back(std::to_string(m), row[1]);
            if (m < 10) p.emplace_back("0" + std::to_string(m), row[1]);
        } else {
            std::string cap = row[1];
            cap[0] = static_cast<char>(cap[0] - 'a' + 'A');
            p.emplace_back(row[1], row[1]);
            p.emplace_back(cap, row[1]);
        }
    }
    return stringMap(p);
}

Fst dateClass(const Context& ctx) {
    const Fst day = str("day", enumerate(settings().cardinal, 1, 31, 2));
    const Fst year = str("year", enumerate([](uint64_t n) { return spell()(n, "%spellout-numbering-year"); }, 1000, 2999));
    const Fst month = str("month", monthNames(ctx, true));
    const Fst named = str("month", monthNames(ctx, false));
    const Fst de = cat({sp(), del("de"), sp(), ins(" ")});
    return map("date", {uni({
                           // 05/01/2024, day first
                           cat({day, del("/"), ins(" "), month, del("/"), ins(" "), year}),
                           // 5 de mayo de 2024, 5 de mayo
                           cat({day, de, named, opt(cat({de, year}))}),
                           // 2024-01-05
                           cat({year, del("-"), ins(" "), month, del("-"), ins(" "), day}),
                       })});
}

Fst hourWords() { return enumerate(settings().feminine, 0, 24, 2); }

// After a capital article the hour is read with it, capital and all: La una, Las tres.
Fst capitalHourWords() {
    Pairs p;
    for (uint64_t n = 0; n <= 24; ++n) {
        const std::string w = (n == 1 ? "La " : "Las ") + settings().feminine(n);
        p.emplace_back(std::to_string(n), w);
        if (n < 10) p.emplace_back("0" + std::to_string(n), w);
    }
    return stringMap(p);
}

Fst timeClass(const Fst& hourNumbers) {
    const Fst hours = str("hours", hourNumbers);
    const Fst minutes = str("minutes", enumerate(settings().cardinal, 1, 59, 2));
    const Fst h = opt(cat({opt(sp()), delF(oneOf({"h", "horas"}))}));
    return map("time", {uni({cat({hours, del(":"), uni({del("00"), cat({ins(" "), minutes})}), h})})});
}

Fst ordinalClass() {
    auto words = [](const char* ruleSet) {
        return enumerate([=](uint64_t n) { return spell()(n, ruleSet); }, 1, 999);
    };
    const Fst masc = cat({words("%spellout-ordinal-masculine"), delF(oneOf({".º", "º", ".°", "°", ".o"}))});
    const Fst fem = cat({words("%spellout-ordinal-feminine"), delF(oneOf({".ª", "ª", ".a"}))});
    const Fst adj = cat({words("%spellout-ordinal-masculine-adjective"), delF(oneOf({".er", "er"}))});
    return map("ordinal", {str("integer", uni({masc, fem, adj}))});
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
        weighted(timeClass(hourWords()), 0.9f),
    });
    // "a las 14:30": the article is the verbalizer's (las catorce y treinta), not said twice.
    const Fst blanks = delF(plus(bytesOf(" \t\n\r")));
    const Fst article = uni({cat({delF(oneOf({"la", "las"})), blanks, token(timeClass(hourWords()))}),
                             cat({delF(oneOf({"La", "Las"})), blanks, token(timeClass(capitalHourWords()))})});
    return spacedSentence(semiotic, uni({weighted(article, 0.8f), countedNounItem(s)}));
}

Register classify("es_classify.fst", buildClassify);

}  // namespace
}  // namespace grammarc::es
