// English classes beyond numbers, money and dates proper: years and decades,
// abbreviations, roman numerals, ranges and small equations.
#include "Common.hpp"

#include <array>

namespace grammarc::en {
namespace {

Fst str(const std::string& key, Fst value) { return cat({ins(key + ": \""), std::move(value), ins("\"")}); }
Fst map(const std::string& key, Fst body) { return cat({ins(key + " { "), std::move(body), ins(" }")}); }
Fst token(Fst inner) { return cat({ins("tokens { "), std::move(inner), ins(" }")}); }
Fst name(Fst value) { return token(str("name", std::move(value))); }
Fst then() { return ins(" "); }

// A spoken phrase as one name token per word.
Fst names(const std::string& spoken) {
    std::vector<Fst> parts;
    size_t pos = 0;
    for (size_t sp; pos <= spoken.size(); pos = sp + 1) {
        sp = spoken.find(' ', pos);
        if (sp == std::string::npos) sp = spoken.size();
        if (!parts.empty()) parts.push_back(then());
        parts.push_back(name(ins(spoken.substr(pos, sp - pos))));
    }
    return cat(parts);
}

std::string roman(unsigned n) {
    static const std::array<std::pair<unsigned, const char*>, 13> kParts = {{{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"},
                                                                             {100, "C"}, {90, "XC"}, {50, "L"}, {40, "XL"},
                                                                             {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"}}};
    std::string out;
    for (const auto& [v, s] : kParts) {
        for (; n >= v; n -= v) out += s;
    }
    return out;
}

std::string pluralDecade(const std::string& spoken) {
    static const std::array<std::pair<const char*, const char*>, 11> kPlural = {{{"ten", "tens"}, {"twenty", "twenties"},
        {"thirty", "thirties"}, {"forty", "forties"}, {"fifty", "fifties"}, {"sixty", "sixties"}, {"seventy", "seventies"},
        {"eighty", "eighties"}, {"ninety", "nineties"}, {"hundred", "hundreds"}, {"thousand", "thousands"}}};
    const size_t sp = spoken.rfind(' ');
    const std::string last = sp == std::string::npos ? spoken : spoken.substr(sp + 1);
    for (const auto& [one, many] : kPlural) {
        if (last == one) return spoken.substr(0, sp == std::string::npos ? 0 : sp + 1) + many;
    }
    return "";
}

}  // namespace

Fst yearFields() {
    static const Fst built = [] {
        Pairs bare, decades;
        for (unsigned y = 1000; y <= 2099; ++y) {
            if (y % 100 != 0) bare.emplace_back(std::to_string(y), yearWords(y));
        }
        for (unsigned y = 1000; y <= 2990; y += 10) {
            const std::string p = pluralDecade(yearWords(y));
            if (p.empty()) continue;
            decades.emplace_back(std::to_string(y) + "s", p);
            decades.emplace_back(std::to_string(y) + " s", p);
        }
        for (unsigned d = 10; d <= 90; d += 10) {
            const std::string p = pluralDecade(words(d));
            decades.emplace_back(std::to_string(d) + "s", p);
            decades.emplace_back("'" + std::to_string(d) + "s", p);
        }
        Pairs years, eraNames;
        for (unsigned y = 1; y <= 2999; ++y) years.emplace_back(std::to_string(y), yearWords(y));
        for (const char* era : {"AD", "BC", "A.D.", "B.C.", "ad", "bc"}) {
            std::string spoken;
            for (const char* c = era; *c; ++c) {
                if (*c != '.') spoken.push_back(static_cast<char>(*c >= 'a' ? *c - 'a' + 'A' : *c));
            }
            eraNames.emplace_back(era, spoken);
        }
        const Fst eras = cat({stringMap(years), acc(" "), stringMap(eraNames)});
        return optimize(uni({stringMap(bare), stringMap(decades), eras}));
    }();
    return built;
}

Fst whitelistItem(const Context& ctx) {
    std::vector<Fst> alts;
    for (const auto& row : readTsv(ctx.data("en/data/whitelist.tsv"))) {
        if (row.size() >= 2) alts.push_back(cat({delF(acc(row[0])), names(row[1])}));
    }
    return uni(alts);
}

Fst romanItem() {
    Pairs upper, any;
    for (unsigned n = 1; n <= 3999; ++n) {
        const std::string r = roman(n);
        std::string lowerR = r;
        for (char& c : lowerR) c = static_cast<char>(c - 'A' + 'a');
        upper.emplace_back(r, words(n));
        any.emplace_back(r, words(n));
        any.emplace_back(lowerR, words(n));
    }
    Fst longUpper = compose(cat({byteRange('A', 'Z'), plus(byteRange('A', 'Z'))}), stringMap(upper));
    std::vector<Fst> chapter;
    for (const char* w : {"part", "class", "chapter", "article", "section", "paragraph"}) {
        std::string cap = w;
        cap[0] = static_cast<char>(cap[0] - 'a' + 'A');
        chapter.push_back(acc(w));
        chapter.push_back(acc(cap));
    }
    const Fst gap = delF(acc(" "));
    // Chapter IV: chapter four; Henry VIII: Henry eighth.
    const Fst chapterItem = cat({name(uni(chapter)), gap, then(), token(map("cardinal", str("integer", stringMap(any))))});
    const Fst nameWord = cat({byteRange('A', 'Z'), plus(byteRange('a', 'z'))});
    const Fst nameItem = cat({name(nameWord), gap, then(), token(map("ordinal", str("integer", longUpper)))});
    return uni({weighted(chapterItem, 1.0f), weighted(nameItem, 2.0f)});
}

Fst rangeAndMathItem(const Fst& money, const Fst& year) {
    const Fst number = plainCardinal();
    const Fst cardinal = token(map("cardinal", str("integer", number)));
    auto word = [](const char* written, const char* spoken) { return cat({then(), delF(acc(written)), names(spoken), then()}); };
    std::vector<Fst> alts;
    // 2+2, 3x4
    alts.push_back(cat({cardinal, word("+", "plus"), cardinal}));
    alts.push_back(cat({cardinal, word("x", "x"), cardinal}));
    // $5-$10
    alts.push_back(cat({token(money), word("-", "to"), token(money)}));
    // 1990-2000, 1990-95
    const Fst yearToken = token(map("date", str("year", year)));
    alts.push_back(cat({yearToken, word("-", "to"), uni({yearToken, weighted(cardinal, 0.1f)})}));
    // mid-1990s
    alts.push_back(cat({name(crossF(acc("mid-"), ins("mid"))), then(), yearToken}));
    // 2+2=4, x=5, -3+5=2
    const Fst piece = uni({cardinal, name(plus(uni({byteRange('a', 'z'), byteRange('A', 'Z')})))});
    const Fst op = uni({word("+", "plus"), word("-", "minus"), word("*", "times"), word("/", "divided by")});
    const Fst side = cat({opt(cat({uni({name(crossF(acc("-"), ins("minus"))), name(crossF(acc("+"), ins("plus")))}), then()})), piece,
                          star(cat({op, piece}))});
    alts.push_back(cat({side, plus(cat({word("=", "equals"), side}))}));
    return uni(alts);
}

}  // namespace grammarc::en
