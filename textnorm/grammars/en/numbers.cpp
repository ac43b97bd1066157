#include "Common.hpp"

#include <array>

namespace grammarc::en {
namespace {

const std::array<const char*, 20> kOnes = {"zero",    "one",     "two",       "three",    "four",
                                           "five",    "six",     "seven",     "eight",    "nine",
                                           "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                           "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const std::array<const char*, 10> kTens = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy",
                                           "eighty", "ninety"};
const std::array<const char*, 5> kScales = {"", "thousand", "million", "billion", "trillion"};

std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

std::string below100(unsigned n) {
    if (n < 20) return kOnes[n];
    return n % 10 ? std::string(kTens[n / 10]) + " " + kOnes[n % 10] : kTens[n / 10];
}

std::string chunk(unsigned n, bool withAnd) {
    std::string out;
    if (n >= 100) out = std::string(kOnes[n / 100]) + " hundred";
    const unsigned r = n % 100;
    if (r) out = withAnd && n >= 100 ? out + " and " + below100(r) : join(out, below100(r));
    return out;
}

std::string groups(uint64_t n, bool withAnd) {
    if (n == 0) return "zero";
    int scale = 0;
    std::string tail;
    while (n > 0) {
        const auto g = static_cast<unsigned>(n % 1000);
        if (g) tail = join(join(chunk(g, withAnd && scale == 0), kScales[static_cast<size_t>(scale)]), tail);
        n /= 1000;
        ++scale;
    }
    return tail;
}

std::string pad(unsigned n, int width) {
    std::string s = std::to_string(n);
    while (static_cast<int>(s.size()) < width) s = "0" + s;
    return s;
}

Fst onesFst() {
    Pairs p;
    for (unsigned d = 1; d <= 9; ++d) p.emplace_back(std::to_string(d), kOnes[d]);
    return stringMap(p);
}

// "10".."99".
Fst twoDigits() {
    Pairs teens, tens;
    for (unsigned n = 10; n <= 19; ++n) teens.emplace_back(std::to_string(n), kOnes[n]);
    for (unsigned d = 2; d <= 9; ++d) tens.emplace_back(std::to_string(d), kTens[d]);
    const Fst t = stringMap(tens);
    return optimize(uni({stringMap(teens), cat({t, del("0")}), cat({t, ins(" "), onesFst()})}));
}

// "01".."99".
Fst paddedTwoDigits() { return optimize(uni({twoDigits(), cat({del("0"), onesFst()})})); }

Fst hundreds(bool withAnd) {
    return cat({onesFst(), ins(" hundred"), uni({del("00"), cat({ins(withAnd ? " and " : " "), paddedTwoDigits()})})});
}

}  // namespace

// "1".."999" without leading zeros.
Fst chunkFst(bool withAnd) { return optimize(uni({onesFst(), twoDigits(), hundreds(withAnd)})); }

namespace {

// Three padded digits of a group after the first ("001".."999"; "000" is handled by the caller).
Fst group3(bool withAnd) { return optimize(uni({hundreds(withAnd), cat({del("0"), paddedTwoDigits()})})); }

// k groups after the leading one, the groups separated by `sep`. Without
// separators only four digits make a quantity (longer runs are codes).
Fst grouped(int k, const Fst& sep, bool oneDigitLead = false, bool withAnd = true) {
    std::vector<Fst> parts{oneDigitLead ? onesFst() : chunkFst(false), ins(std::string(" ") + kScales[static_cast<size_t>(k)])};
    for (int j = k - 1; j >= 0; --j) {
        parts.push_back(sep);
        Fst g = j == 0 ? cat({ins(" "), group3(withAnd)})
                       : cat({ins(" "), group3(false), ins(std::string(" ") + kScales[static_cast<size_t>(j)])});
        parts.push_back(uni({del("000"), g}));
    }
    return cat(parts);
}

}  // namespace

std::string words(uint64_t n) { return groups(n, false); }
std::string wordsAnd(uint64_t n) { return groups(n, true); }

std::string yearWords(unsigned y) {
    const unsigned h = y / 100, r = y % 100;
    if (y < 100) return words(y);
    if (r == 0) return y >= 1000 && y % 1000 == 0 ? words(y / 1000) + " thousand" : words(h) + " hundred";
    if (y >= 2000 && y <= 2099 && r < 10) return "two thousand " + words(r);
    return words(h) + (r < 10 ? " oh " : " ") + words(r);
}

Fst numberMap(unsigned lo, unsigned hi, bool leadingZero, bool withAnd) {
    Pairs p;
    const int width = static_cast<int>(std::to_string(hi).size());
    for (unsigned n = lo; n <= hi; ++n) {
        const std::string w = withAnd ? wordsAnd(n) : words(n);
        p.emplace_back(std::to_string(n), w);
        if (leadingZero) {
            for (int wdt = static_cast<int>(std::to_string(n).size()) + 1; wdt <= width; ++wdt) {
                p.emplace_back(pad(n, wdt), w);
            }
        }
    }
    return stringMap(p);
}

Fst unsignedCardinal() {
    static const Fst built = [] {
        std::vector<Fst> alts{cross("0", "zero"), chunkFst(true), grouped(1, empty(), true)};
        for (int k = 1; k <= 4; ++k) alts.push_back(grouped(k, del(",")));
        return optimize(uni(alts));
    }();
    return built;
}

Fst plainCardinal() {
    static const Fst built = [] {
        std::vector<Fst> alts{cross("0", "zero"), chunkFst(false), grouped(1, empty(), true, false)};
        for (int k = 1; k <= 4; ++k) alts.push_back(grouped(k, del(","), false, false));
        return optimize(uni(alts));
    }();
    return built;
}

Fst cardinal() {
    static const Fst built = optimize(uni({unsignedCardinal(), cat({cross("-", "minus "), unsignedCardinal()})}));
    return built;
}

Fst spelledDigits(int lo, int hi) {
    Pairs p;
    for (unsigned d = 0; d <= 9; ++d) p.emplace_back(std::to_string(d), kOnes[d]);
    const Fst digit = stringMap(p);
    std::vector<Fst> alts;
    for (int n = lo; n <= hi; ++n) {
        std::vector<Fst> parts;
        for (int k = 0; k < n; ++k) {
            if (k) parts.push_back(ins(" "));
            parts.push_back(digit);
        }
        alts.push_back(cat(parts));
    }
    return optimize(uni(alts));
}

Fst lower() { return byteRange('a', 'z'); }
Fst upper() { return byteRange('A', 'Z'); }
Fst alnum() { return uni({lower(), upper(), byteRange('0', '9')}); }

}  // namespace grammarc::en
