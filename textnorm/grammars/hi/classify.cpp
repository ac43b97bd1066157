// Hindi classify grammar: written text to tag text.
#include "Settings.hpp"

#include <sstream>

namespace grammarc::hi {
namespace {

using namespace lang;

Fst monthNames(const Context& ctx, bool byNumber) {
    Pairs p;
    for (const auto& row : table(ctx, "hi/data/months.tsv")) {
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

// Years as they are said: उन्नीस सौ पाँच for 1905, दो हज़ार चौबीस for 2024.
std::string yearWords(uint64_t y) {
    const Words& w = settings().cardinal;
    if (y >= 2000 || y % 1000 < 100 || y < 1100) return w(y);
    const uint64_t r = y % 100;
    return w(y / 100) + " सौ" + (r ? " " + w(r) : "");
}

Fst dateClass(const Context& ctx) {
    const Fst day = str("day", enumerate(settings().cardinal, 1, 31, 2));
    const Fst year = str("year", enumerate(yearWords, 1000, 2999));
    const Fst month = str("month", monthNames(ctx, true));
    const Fst named = str("month", monthNames(ctx, false));
    return map("date", {uni({
                           // 05/01/2024 and 05-01-2024, day first
                           cat({day, del("/"), ins(" "), month, del("/"), ins(" "), year}),
                           cat({day, del("-"), ins(" "), month, del("-"), ins(" "), year}),
                           // 5 जनवरी 2024, 5 जनवरी
                           cat({day, sp(), ins(" "), named, opt(cat({sp(), ins(" "), year}))}),
                       })});
}

Fst timeClass() {
    const Fst hours = str("hours", enumerate(settings().cardinal, 0, 24, 2));
    const Fst minutes = str("minutes", enumerate(settings().cardinal, 1, 59, 2));
    const Fst baje = opt(cat({opt(sp()), del("बजे")}));
    return map("time", {uni({cat({hours, del(":"), uni({del("00"), cat({ins(" "), minutes})}), baje})})});
}

Fst ordinalClass() {
    auto words = [](const char* ruleSet) {
        return enumerate([=](uint64_t n) { return spell()(n, ruleSet); }, 1, 999);
    };
    const Fst masc = cat({words("%spellout-ordinal-masculine"), delF(oneOf({"ला", "रा", "था", "वाँ", "वां", "ठा"}))});
    const Fst fem = cat({words("%spellout-ordinal-feminine"), delF(oneOf({"ली", "री", "थी", "वीं", "ठी"}))});
    return map("ordinal", {str("integer", uni({masc, fem}))});
}

// Devanagari digits are read as the ASCII ones.
Fst devanagariDigits(const Fst& number, bool withCommas) {
    Pairs p;
    for (int d = 0; d <= 9; ++d) {
        std::string dev = "\xE0\xA5";
        dev.push_back(static_cast<char>(0xA6 + d));
        p.emplace_back(dev, std::string(1, static_cast<char>('0' + d)));
    }
    Fst digitsIn = stringMap(p);
    if (withCommas) digitsIn = uni({digitsIn, acc(",")});
    return optimize(compose(plus(digitsIn), number));
}

Fst buildClassify(const Context& ctx) {
    const Settings& s = settings();
    const Numbers n = makeNumbers(s, s.cardinal);
    // Western groups too: 1,234,567.
    const Fst westernGrouped = groupedNumber(n.plain, {","}, 9, false);
    const Fst cardinal = uni({cardinalClass(s, n), map("cardinal", {str("integer", uni({westernGrouped, devanagariDigits(n.whole, true)}))})});
    const Fst semiotic = uni({
        weighted(cardinal, 1.0f),
        weighted(rangeClass(s, n), 1.0f),
        weighted(ordinalClass(), 1.0f),
        weighted(decimalClass(s, n), 1.0f),
        weighted(fractionClass(s, n), 1.1f),
        weighted(moneyClass(ctx, s), 0.9f),
        weighted(measureClass(ctx, s), 0.9f),
        weighted(dateClass(ctx), 0.8f),
        // 1100 to 1999 alone are read as years are: उन्नीस सौ सैंतालीस.
        weighted(map("date", {str("year", enumerate(yearWords, 1100, 1999))}), 0.8f),
        weighted(timeClass(), 0.9f),
    });
    return spacedSentence(semiotic, nothing());
}

Register classify("hi_classify.fst", buildClassify);

}  // namespace
}  // namespace grammarc::hi
