// English classes beyond numbers, money and dates proper: years and decades,
// abbreviations, roman numerals, ranges and small equations, serial numbers
// and street addresses.
#include "Common.hpp"

#include <array>

namespace grammarc::en {
namespace {

Fst str(const std::string& key, Fst value) { return cat({ins(key + ": \""), std::move(value), ins("\"")}); }
Fst map(const std::string& key, Fst body) { return cat({ins(key + " { "), std::move(body), ins(" }")}); }
Fst token(Fst inner) { return cat({ins("tokens { "), std::move(inner), ins(" }")}); }
Fst name(Fst value) { return token(str("name", std::move(value))); }
Fst then() { return ins(" "); }

// A spoken phrase built by a transducer, as one name token per word.
Fst spokenNames(const Fst& spoken) {
    const Fst split = star(uni({cross(" ", "\" } tokens { name: \""), noneOf(" ")}));
    return name(compose(spoken, split));
}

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

// Copies `piece` into `into` as a path from state `from` to state `to`.
void splice(Fst& into, int from, int to, const Fst& piece) {
    const int base = into.NumStates();
    for (int s = 0; s < piece.NumStates(); ++s) into.AddState();
    into.AddArc(from, Arc(0, 0, 0, base + piece.Start()));
    for (int s = 0; s < piece.NumStates(); ++s) {
        for (fst::ArcIterator<Fst> it(piece, s); !it.Done(); it.Next()) {
            Arc a = it.Value();
            a.nextstate += base;
            into.AddArc(base + s, a);
        }
        if (piece.Final(s) != fst::TropicalWeight::Zero()) into.AddArc(base + s, Arc(0, 0, piece.Final(s), to));
    }
}

enum Piece { kLetters, kDigits, kSymbol };

// The pieces of one segment of a serial number, one space between two pieces:
// never two runs of letters or two runs of digits in a row (each run is whole),
// with letters (`letters`) or without, with a digit run (`digits`) or without.
Fst segment(const Fst& letterRun, const Fst& digitRun, const Fst& symbol, bool letters, bool digits) {
    // States: the last piece (none, letters, digits, symbol) x letters seen x digits seen.
    Fst f;
    for (int k = 0; k < 16; ++k) f.AddState();
    auto id = [](int last, bool seenL, bool seenD) { return last * 4 + (seenL ? 2 : 0) + (seenD ? 1 : 0); };
    f.SetStart(id(0, false, false));
    const Fst* pieces[3] = {&letterRun, &digitRun, &symbol};
    for (int last = 0; last < 4; ++last) {
        for (int seenL = 0; seenL < 2; ++seenL) {
            for (int seenD = 0; seenD < 2; ++seenD) {
                const int from = id(last, seenL, seenD);
                if (last != 0 && seenL == letters && seenD == digits) f.SetFinal(from, 0);
                for (int p = 0; p < 3; ++p) {
                    if (p == kLetters && !letters) continue;
                    if (p == kDigits && !digits) continue;
                    if ((p == kLetters || p == kDigits) && last == p + 1) continue;
                    const int to = id(p + 1, seenL || p == kLetters, seenD || p == kDigits);
                    splice(f, from, to, last == 0 ? *pieces[p] : cat({ins(" "), *pieces[p]}));
                }
            }
        }
    }
    return optimize(f);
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

Fst rangeAndMathItem(const Fst& money, const Fst& year, const Fst& measure, const Fst& time, const Fst& date) {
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
    // mid-1990s, mid-January 5
    alts.push_back(cat({name(crossF(acc("mid-"), ins("mid"))), then(), uni({yearToken, token(date)})}));
    // 9:00-17:00, 5-10 kg, 5-10
    alts.push_back(cat({token(time), word("-", "to"), token(time)}));
    alts.push_back(cat({cardinal, word("-", "to"), token(measure)}));
    alts.push_back(weighted(cat({cardinal, word("-", "-"), cardinal}), 0.2f));
    // 2+2=4, x=5, -3+5=2
    const Fst piece = uni({cardinal, name(plus(uni({byteRange('a', 'z'), byteRange('A', 'Z')})))});
    const Fst op = uni({word("+", "plus"), word("-", "minus"), word("*", "times"), word("/", "divided by")});
    const Fst side = cat({opt(cat({uni({name(crossF(acc("-"), ins("minus"))), name(crossF(acc("+"), ins("plus")))}), then()})), piece,
                          star(cat({op, piece}))});
    alts.push_back(cat({side, plus(cat({word("=", "equals"), side}))}));
    return uni(alts);
}

Fst serialItem() {
    const Fst digit = byteRange('0', '9');
    const Fst nonZero = byteRange('1', '9');
    const Fst letterRun = plus(uni({byteRange('a', 'z'), byteRange('A', 'Z')}));
    const Fst leadingZero = cat({acc("0"), repeat(digit, 0, 39)});
    Pairs round;
    for (uint64_t d = 1; d <= 9; ++d) {
        uint64_t value = d * 10;
        for (int zeros = 1; zeros <= 12; ++zeros, value *= 10) round.emplace_back(std::to_string(value), words(value));
    }
    // Beside letters: one or two digits and round numbers as numbers (x86, A100),
    // other runs digit by digit (A123, A07).
    const Fst notRound = cat({nonZero, uni({cat({plus(acc("0")), nonZero, star(digit)}), cat({nonZero, plus(digit)})})});
    const Fst besideLetters = uni({numberMap(1, 99, false), stringMap(round), compose(leadingZero, spelledDigits(1, 40)),
                                   compose(notRound, spelledDigits(3, 40))});
    // Without letters: up to four digits as a number (#1234), longer runs digit by digit.
    const Fst alone = uni({numberMap(1, 9999, false), compose(leadingZero, spelledDigits(1, 40)),
                           compose(cat({nonZero, repeat(digit, 4, 39)}), spelledDigits(5, 40))});
    const Fst symbol = stringMap({{"#", "hash"}, {"$", "dollar"}, {"%", "percent"}, {"&", "and"}, {"*", "asterisk"},
                                  {"+", "plus"}, {"=", "equals"}, {"@", "at"}, {"\u00A3", "pound"}, {"\u00A5", "yen"},
                                  {"\u20A9", "won"}, {"\u20AC", "euro"}});
    const Fst withDigit = uni({segment(letterRun, besideLetters, symbol, true, true),
                               segment(letterRun, alone, symbol, false, true)});
    const Fst withoutDigit = uni({segment(letterRun, besideLetters, symbol, true, false),
                                  segment(letterRun, alone, symbol, false, false), empty()});
    // Segments are joined by "-" or "/", written as they are; at least one holds digits.
    const Fst joiner = uni({acc("-"), acc("/")});
    const Fst anySegment = uni({withDigit, withoutDigit});
    return spokenNames(cat({star(cat({withoutDigit, joiner})), withDigit, star(cat({joiner, anySegment}))}));
}

Fst addressItem(const Context& ctx) {
    // The house number as a year is read, with "zero" for "oh": 123 one twenty three, 1905 nineteen zero five.
    Pairs hundreds, hundredsNotTen, thousands, ones;
    for (unsigned h = 1; h <= 999; ++h) {
        hundreds.emplace_back(std::to_string(h), words(h));
        if (h % 10 != 0) hundredsNotTen.emplace_back(std::to_string(h), words(h));
        if (h <= 99) thousands.emplace_back(std::to_string(h), words(h));
    }
    for (unsigned d = 1; d <= 9; ++d) ones.emplace_back(std::to_string(d), words(d));
    Pairs notTwenty = hundreds;
    notTwenty.erase(notTwenty.begin() + 19);  // "20": 2005 is two thousand five
    const Fst house = uni({cross("0", "zero"), numberMap(1, 99, false),
                           cat({stringMap(hundredsNotTen), cross("00", " hundred")}),
                           cat({stringMap(thousands), cross("000", " thousand")}),
                           cat({cross("20", "two thousand"), del("0"), ins(" "), stringMap(ones)}),
                           cat({stringMap(notTwenty), cross("0", " zero "), stringMap(ones)}),
                           cat({stringMap(hundreds), ins(" "), numberMap(10, 99, false)})});
    const Fst gap = cat({delF(acc(" ")), then()});
    Pairs directions{{"N", "North"}, {"S", "South"}, {"E", "East"}, {"W", "West"},
                     {"NE", "Northeast"}, {"NW", "Northwest"}, {"SE", "Southeast"}, {"SW", "Southwest"}};
    Pairs suffixes;
    for (const auto& row : readTsv(ctx.data("en/data/street_suffixes.tsv"))) {
        if (row.size() < 2) continue;
        // Any case: st, St, ST.
        std::vector<std::string> forms{""};
        for (char c : row[0]) {
            std::vector<std::string> next;
            for (const std::string& f : forms) {
                next.push_back(f + c);
                if (c >= 'a' && c <= 'z') next.push_back(f + static_cast<char>(c - 'a' + 'A'));
            }
            forms = std::move(next);
        }
        for (const std::string& f : forms) suffixes.emplace_back(f, row[1]);
    }
    Pairs states;
    for (const auto& row : readTsv(ctx.data("en/data/us_states.tsv"))) {
        if (row.size() >= 2) states.emplace_back(row[0], row[1]);
    }
    const std::string blanks = " \t\n\r,";
    // A street word is anything but a plain number; "5th" is read as an ordinal.
    const Fst word = cat({noneOf(blanks + "0123456789"), star(noneOf(blanks))});
    const Fst ordinalWord = token(map("ordinal", str("integer", cat({numberMap(1, 999, false),
                                                                        delF(uni({acc("st"), acc("nd"), acc("rd"), acc("th")}))}))));
    // A word costs a little, so "N" after the number is read as a direction.
    const Fst streetWord = weighted(uni({name(word), ordinalWord}), 0.1f);
    const Fst comma = cat({delF(acc(",")), then(), name(ins(",")), then(), delF(acc(" "))});
    const Fst city = cat({name(word), repeat(cat({gap, name(word)}), 0, 2)});
    const Fst region = cat({spokenNames(stringMap(states)), opt(cat({gap, spokenNames(spelledDigits(5, 5))}))});
    // 42 Elm St, Springfield, IL 62701
    const Fst tail = opt(cat({comma, city, comma, region}));
    return cat({spokenNames(house), gap, opt(cat({name(stringMap(directions)), gap})), repeat(cat({streetWord, gap}), 0, 3),
                name(stringMap(suffixes)), tail});
}

}  // namespace grammarc::en
