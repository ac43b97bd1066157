#include "Cjk.hpp"

namespace grammarc::lang {
namespace {

Fst numbers(const CjkSettings& s) {
    const Fst plain = plainNumber(s.cardinal, {10000, 100000000}, 12, &s.inner);
    const Fst grouped = groupedNumber(plain, {","}, 12);
    return optimize(uni({plain, grouped, cross("0", s.cardinal(0))}));
}

Fst signedNumbers(const CjkSettings& s, const Fst& whole) {
    return optimize(uni({whole, cat({crossF(oneOf({"-", "\xE2\x88\x92", "\xEF\xBC\x8D"}), ins(s.minus)), whole})}));
}

Fst fractionDigits(const CjkSettings& s) {
    Pairs p;
    for (uint64_t d = 0; d <= 9; ++d) p.emplace_back(std::to_string(d), s.digit(d));
    return plus(stringMap(p));
}

}  // namespace

Fst cjkClassify(const Context& ctx, const CjkSettings& s) {
    const Fst whole = numbers(s);
    const Fst signedWhole = signedNumbers(s, whole);
    const Fst code = compose(cat({acc("0"), digits(1, 15)}), cat({fractionDigits(s)}));
    // Past the longest number that is read as one (twelve digits), a run is read digit by digit,
    // never as a number and a digit after it.
    const Fst longRun = compose(cat({byteRange('1', '9'), digits(12, 39)}), fractionDigits(s));
    const Fst cardinal = map("cardinal", {str("integer", uni({signedWhole, weighted(code, 0.1f), weighted(longRun, 0.1f)}))});
    // Two whole numbers joined by a hyphen or an en dash: a range (10-20: 十到二十), also as the
    // quantity of a measure, a percentage or an ordinal (第10-20名, 10-20%).
    const Fst rangeWords = cat({whole, crossF(oneOf({"-", "\xE2\x80\x93"}), ins(s.rangeWord)), whole});
    const Fst decimalFields = cat({str("integer_part", signedWhole), del("."), ins(" "), str("fractional_part", fractionDigits(s))});
    const Fst decimal = map("decimal", {decimalFields});
    // 第1 第一, 1番目 一番目: the ordinal keeps its marks around the numeral.
    const Fst ordinal = map("ordinal", {str("integer", uni({cat({acc("第"), uni({whole, rangeWords})}), cat({whole, acc("番目")})}))});
    const Fst small = enumerate(s.cardinal, 1, 9999);
    std::vector<Fst> fractions{cat({str("numerator", small), del("/"), ins(" "), str("denominator", small)})};
    if (s.percentAsFraction) {
        // 50%: 百分之五十
        fractions.push_back(cat({str("numerator", uni({signedWhole, cat({signedWhole, del("."), ins(s.point), fractionDigits(s)}), rangeWords})),
                                 del("%"), ins(" "), str("denominator", ins("百"))}));
    }
    const Fst fraction = map("fraction", {uni(fractions)});

    // Dates: 2024年1月5日, 2024/01/05, 2024-01-05, 1月5日, and a year alone, 1985年.
    const Fst year = str("year", enumerate(s.year, 1000, 2999));
    const Fst month = str("month", enumerate(s.cardinal, 1, 12, 2));
    const Fst day = str("day", enumerate(s.cardinal, 1, 31, 2));
    // Three numbers or more joined by one "/" or "-" that make no date (2024/12/32) are read one by
    // one with their marks: no fraction of the last two, no minus sign between them.
    const Fst runPart = uni({signedWhole, code});
    auto joinedBy = [&runPart](const char* mark) { return cat({runPart, acc(mark), runPart, plus(cat({acc(mark), runPart}))}); };
    const Fst numberRun = map("cardinal", {str("integer", uni({joinedBy("/"), joinedBy("-")}))});
    // A telephone number, its groups joined by hyphens, is read digit by digit: an area or mobile
    // prefix of two to four digits that starts with 0 or 1, then groups of three or four digits
    // (03-1234-5678, 138-1234-5678), or one group of seven or eight (010-12345678).
    const Fst phonePrefix = compose(cat({bytesOf("01"), digits(1, 3)}), fractionDigits(s));
    const Fst phoneGroup = compose(digits(3, 4), fractionDigits(s));
    const Fst phoneLine = compose(digits(7, 8), fractionDigits(s));
    const Fst phone = map("cardinal", {str("integer", cat({phonePrefix, acc("-"),
                                                           uni({cat({phoneGroup, acc("-"), phoneGroup}), phoneLine})}))});
    // Numbers joined by ":" that no clock reads (25:00 in Chinese, 14:60) are a ratio or a score:
    // the colon is read as the language's word for it, 二十五比零零.
    const Fst ratioMark = cross(":", s.ratio);
    const Fst ratio = map("cardinal", {str("integer", cat({runPart, ratioMark, runPart, star(cat({ratioMark, runPart}))}))});
    // Two whole numbers joined by a hyphen or an en dash are a range, never a number and a negative
    // one: 10-20 is 十到二十.
    const Fst range = map("cardinal", {str("integer", rangeWords)});
    const Fst date = map("date", {uni({
                                     cat({year, del("年"), ins(" "), month, del("月"), ins(" "), day, del("日")}),
                                     cat({year, del("年"), ins(" "), month, del("月")}),
                                     cat({year, del("年")}),
                                     cat({month, del("月"), ins(" "), day, del("日")}),
                                     cat({year, del("/"), ins(" "), month, del("/"), ins(" "), day}),
                                     cat({year, del("-"), ins(" "), month, del("-"), ins(" "), day}),
                                 })});
    // Times: 14:30, 14:30:15, 14時30分.
    const Fst hours = str("hours", enumerate(s.cardinal, 0, s.lastHour, 2));
    // A clock writes its minutes and seconds with two digits (14:05); one digit after a colon is a
    // ratio or a score (3:2). Before 分 one digit is a minute too (9時5分).
    Pairs m, written;
    for (uint64_t n = 1; n <= 59; ++n) {
        const std::string w = (n < 10 ? s.minutePad : "") + s.cardinal(n);
        m.emplace_back((n < 10 ? "0" : "") + std::to_string(n), w);
        written.emplace_back((n < 10 ? "0" : "") + std::to_string(n), w);
        if (n < 10) written.emplace_back(std::to_string(n), w);
    }
    const Fst minutes = str("minutes", stringMap(m));
    const Fst seconds = str("seconds", stringMap(m));
    const Fst writtenMinutes = str("minutes", stringMap(written));
    // Zero seconds are not said (14:30:00 is 14:30); zero minutes before seconds are (12:00:30).
    const Fst noMinutes = str("minutes", cross("00", s.cardinal(0)));
    const Fst withSeconds = uni({cat({ins(" "), minutes, del(":"), uni({del("00"), cat({ins(" "), seconds})})}),
                                 cat({ins(" "), noMinutes, del(":"), ins(" "), seconds}),
                                 del("00:00")});
    const Fst time = map("time", {uni({
                                     cat({hours, del(":"), uni({del("00"), cat({ins(" "), minutes})})}),
                                     cat({hours, del(":"), withSeconds}),
                                     cat({hours, del(s.hour), opt(cat({ins(" "), writtenMinutes, del(s.minute)}))}),
                                 })});
    // Money and measures from the language's tables: written, spoken, written before the amount (1) or after.
    std::vector<Fst> money;
    for (const auto& row : table(ctx, s.code + "/data/currencies.tsv")) {
        const Fst amount = uni({str("integer_part", whole),
                                str("integer_part", cat({whole, del("."), ins(s.point), fractionDigits(s)}))});
        const Fst unit = str("currency_maj", crossF(acc(row[0]), ins(row[1])));
        if (row.size() > 2 && row[2] == "1") {
            money.push_back(cat({unit, opt(sp()), ins(" "), amount}));
        } else {
            money.push_back(cat({amount, opt(sp()), ins(" "), unit}));
        }
    }
    std::vector<Fst> units;
    for (const auto& row : table(ctx, s.code + "/data/units.tsv")) {
        units.push_back(cat({opt(sp()), str("units", crossF(acc(row[0]), ins(row[1])))}));
    }
    const Fst measure = map("measure", {cat({uni({map("cardinal", {str("integer", signedWhole)}), map("decimal", {decimalFields}),
                                                  map("cardinal", {str("integer", rangeWords)})}),
                                             ins(" "), optimize(uni(units))})});
    const Fst semiotic = uni({
        weighted(cardinal, 1.0f),
        weighted(ordinal, 1.0f),
        weighted(decimal, 1.0f),
        weighted(fraction, 1.1f),
        weighted(map("money", {uni(money)}), 0.9f),
        weighted(measure, 0.9f),
        weighted(date, 0.8f),
        weighted(numberRun, 0.85f),
        weighted(ratio, 0.95f),
        weighted(range, 0.95f),
        weighted(phone, 0.82f),
        weighted(time, 0.9f),
    });
    return charSentence(semiotic);
}

Fst cjkVerbalize(const CjkSettings& s) {
    const Fst cardinal = vstr("integer");
    const Fst decimal = cat({vstr("integer_part"), ins(s.point), vstr("fractional_part")});
    const Fst fraction = cat({vstr("denominator"), ins(s.fractionJoiner), vstr("numerator")});
    const Fst date = uni({cat({vstr("year"), ins("年"), vstr("month"), ins("月"), vstr("day"), ins("日")}),
                          cat({vstr("year"), ins("年"), vstr("month"), ins("月")}),
                          cat({vstr("year"), ins("年")}),
                          cat({vstr("month"), ins("月"), vstr("day"), ins("日")})});
    const Fst time = uni({cat({vstr("hours"), ins(s.hour), opt(cat({vstr("minutes"), ins(s.minute)}))}),
                          cat({vstr("hours"), ins(s.hour), vstr("minutes"), ins(s.minute), vstr("seconds"), ins(s.second)})});
    const Fst money = uni({cat({vstr("integer_part"), vstr("currency_maj")})});
    const Fst measure = cat({uni({vmap("cardinal", cardinal), vmap("decimal", decimal)}), vstr("units")});
    const Fst classes = uni({
        vmap("cardinal", cardinal),
        vmap("ordinal", vstr("integer")),
        vmap("decimal", decimal),
        vmap("fraction", fraction),
        vmap("money", money),
        vmap("measure", measure),
        vmap("date", date),
        vmap("time", time),
    });
    return verbalizeTokens(classes, true);
}

}  // namespace grammarc::lang
