#include "Lang.hpp"

#include <fst/compose.h>
#include <fst/shortest-path.h>
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <random>
#include <stdexcept>

namespace grammarc::lang {

// ---- classify side

Fst str(const std::string& key, Fst v) { return cat({ins(key + ": \""), std::move(v), ins("\"")}); }

Fst map(const std::string& key, std::vector<Fst> body) {
    std::vector<Fst> parts{ins(key + " { ")};
    for (size_t k = 0; k < body.size(); ++k) {
        if (k) parts.push_back(ins(" "));
        parts.push_back(std::move(body[k]));
    }
    parts.push_back(ins(" }"));
    return cat(parts);
}

Fst token(Fst inner) { return cat({ins("tokens { "), std::move(inner), ins(" }")}); }
Fst name(Fst v) { return token(str("name", std::move(v))); }
Fst preserveOrder() { return ins("preserve_order: true"); }
Fst sp() { return del(" "); }
Fst gapTo(const std::string& out) { return cat({opt(sp()), ins(out)}); }
Fst digit() { return byteRange('0', '9'); }
Fst digits(int lo, int hi) { return repeat(digit(), lo, hi); }

Fst utf8Char() {
    const Fst tail = byteRange(0x80, 0xBF);
    return uni({byteRange(0x01, 0x7F), cat({byteRange(0xC2, 0xDF), tail}), cat({byteRange(0xE0, 0xEF), tail, tail}),
                cat({byteRange(0xF0, 0xF4), tail, tail, tail})});
}

Fst oneOf(const std::vector<std::string>& written) {
    std::vector<Fst> alts;
    for (const std::string& w : written) alts.push_back(acc(w));
    return optimize(uni(alts));
}

Fst quotationMark() {
    return oneOf({"\xC2\xAB", "\xC2\xBB", "\xE2\x80\x9E", "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x9A", "\xE2\x80\x98",
                  "\xE2\x80\x99", "\xE2\x80\xB9", "\xE2\x80\xBA"});
}

Fst nothing() {
    Fst f;
    f.SetStart(f.AddState());
    return f;
}

// ---- verbalize side

Fst value() { return plus(noneOf("\"")); }
Fst vstr(const std::string& key, Fst spoken) { return cat({del(key + ": \""), std::move(spoken), del("\" ")}); }
Fst vstr(const std::string& key) { return vstr(key, value()); }
Fst vmap(const std::string& key, Fst body) { return cat({del(" " + key + " { "), std::move(body), del(" } ")}); }
Fst vflag() { return del("preserve_order: true "); }

Fst verbalizeTokens(Fst classes, bool charNames) {
    const Fst nameValue = charNames ? utf8Char() : plus(noneOf(" "));
    return optimize(cat({del(" tokens { "), uni({vstr("name", nameValue), std::move(classes)}), del(" } ")}));
}

// ---- number words

struct Spell::Impl {
    std::unique_ptr<icu::RuleBasedNumberFormat> format;
};

Spell::Spell(const char* locale) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->format = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale(locale), status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("no spell-out rules for ") + locale);
}

Spell::~Spell() = default;

std::string Spell::operator()(uint64_t n, const std::string& ruleSet) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    icu::FieldPosition pos(0);
    impl_->format->format(static_cast<int64_t>(n), icu::UnicodeString::fromUTF8(ruleSet), out, pos, status);
    if (U_FAILURE(status)) throw std::runtime_error("spell-out " + ruleSet + " failed for " + std::to_string(n));
    out.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x00AD)), icu::UnicodeString());
    out.toLower(icu::Locale::getRoot());
    std::string s;
    out.toUTF8String(s);
    return s;
}

namespace {

uint64_t pow10(int d) {
    uint64_t p = 1;
    while (d-- > 0) p *= 10;
    return p;
}

int widthOf(uint64_t scale) {
    int d = 0;
    while (scale > 1) {
        scale /= 10;
        ++d;
    }
    return d;
}

std::string zeros(int n) { return std::string(static_cast<size_t>(n), '0'); }

}  // namespace

Fst enumerate(const Words& w, uint64_t lo, uint64_t hi, int padTo) {
    Pairs p;
    for (uint64_t n = lo; n <= hi; ++n) {
        const std::string words = w(n);
        const std::string d = std::to_string(n);
        p.emplace_back(d, words);
        for (int width = static_cast<int>(d.size()) + 1; width <= padTo; ++width) {
            p.emplace_back(zeros(width - static_cast<int>(d.size())) + d, words);
        }
    }
    return stringMap(p);
}

Fst plainNumber(const Words& w, const std::vector<uint64_t>& scales, int maxDigits, const Words* inner) {
    const int w1 = widthOf(scales.at(0));
    // exact[d]: numbers of exactly d digits. The rest after a head group is read
    // with the inner words (in Chinese 10 after a gap is yi shi, not shi).
    auto build = [&](const Words& words, const std::vector<Fst>* rest) {
        std::vector<Fst> exact(static_cast<size_t>(maxDigits) + 1);
        for (int d = 1; d <= std::min(w1, maxDigits); ++d) {
            exact[static_cast<size_t>(d)] = enumerate(words, pow10(d - 1), pow10(d) - 1);
        }
        for (int d = w1 + 1; d <= maxDigits; ++d) {
            size_t k = 0;
            while (k + 1 < scales.size() && widthOf(scales[k + 1]) < d) ++k;
            const uint64_t scale = scales[k];
            const int wk = widthOf(scale);
            const int hd = d - wk;
            Pairs head;
            for (uint64_t h = pow10(hd - 1); h < pow10(hd); ++h) head.emplace_back(std::to_string(h), words(h * scale));
            const std::vector<Fst>& tails = rest ? *rest : exact;
            const Words& restWords = inner ? *inner : w;
            std::vector<Fst> tail{del(zeros(wk))};
            for (int z = 0; z < wk; ++z) {
                // The joiner between the head's words and the rest's, as the spell-out writes it.
                const uint64_t r = 2 * pow10(wk - z - 1);
                const std::string full = w(2 * scale + r), pre = w(2 * scale), suf = restWords(r);
                if (full.size() < pre.size() + suf.size() || full.compare(0, pre.size(), pre) != 0 ||
                    full.compare(full.size() - suf.size(), suf.size(), suf) != 0) {
                    throw std::runtime_error("number words do not split at " + std::to_string(2 * scale + r) + ": " + full);
                }
                const std::string joiner = full.substr(pre.size(), full.size() - pre.size() - suf.size());
                tail.push_back(cat({del(zeros(z)), ins(joiner), tails[static_cast<size_t>(wk - z)]}));
            }
            exact[static_cast<size_t>(d)] = optimize(cat({stringMap(head), uni(tail)}));
        }
        return exact;
    };
    std::vector<Fst> innerExact;
    if (inner) innerExact = build(*inner, nullptr);
    std::vector<Fst> exact = build(w, inner ? &innerExact : nullptr);
    std::vector<Fst> all(exact.begin() + 1, exact.end());
    Fst plain = optimize(uni(all));
    // Check a spread of numbers of every length against the spell-out itself.
    std::mt19937_64 rng(7);
    std::vector<std::pair<std::string, std::string>> cases;
    for (int d = 1; d <= maxDigits; ++d) {
        for (int k = 0; k < 12; ++k) {
            const uint64_t lo = pow10(d - 1), hi = pow10(d) - 1;
            uint64_t n = lo + rng() % (hi - lo + 1);
            if (k == 0) n = lo;
            if (k == 1) n = lo + 1;
            if (k == 2 && d > 1) n = lo * 2 + 1;
            cases.emplace_back(std::to_string(n), w(n));
        }
    }
    expect(plain, cases, "number words");
    return plain;
}

Fst groupedNumber(const Fst& plain, const std::vector<std::string>& separators, int maxDigits, bool indian) {
    std::vector<Fst> seps;
    for (const std::string& s : separators) seps.push_back(del(s));
    const Fst sep = uni(seps);
    const Fst lead1 = byteRange('1', '9');
    std::vector<Fst> forms;
    if (!indian) {
        for (int groups = 1; 1 + 3 * groups <= maxDigits; ++groups) {
            for (int lead = 1; lead <= 3 && lead + 3 * groups <= maxDigits; ++lead) {
                std::vector<Fst> parts{lead1, digits(lead - 1, lead - 1)};
                for (int g = 0; g < groups; ++g) parts.push_back(cat({sep, digits(3, 3)}));
                forms.push_back(cat(parts));
            }
        }
    } else {
        for (int pairs = 0; 1 + 2 * pairs + 3 <= maxDigits; ++pairs) {
            for (int lead = 1; lead <= 2 && lead + 2 * pairs + 3 <= maxDigits; ++lead) {
                std::vector<Fst> parts{lead1, digits(lead - 1, lead - 1)};
                for (int g = 0; g < pairs; ++g) parts.push_back(cat({sep, digits(2, 2)}));
                parts.push_back(cat({sep, digits(3, 3)}));
                forms.push_back(cat(parts));
            }
        }
    }
    return optimize(compose(optimize(uni(forms)), plain));
}

Fst spelledDigits(const Words& w, int lo, int hi, const std::string& joiner) {
    Pairs p;
    for (uint64_t d = 0; d <= 9; ++d) p.emplace_back(std::to_string(d), w(d));
    const Fst one = stringMap(p);
    std::vector<Fst> alts;
    for (int n = lo; n <= hi; ++n) {
        std::vector<Fst> parts;
        for (int k = 0; k < n; ++k) {
            if (k) parts.push_back(ins(joiner));
            parts.push_back(one);
        }
        alts.push_back(cat(parts));
    }
    return optimize(uni(alts));
}

std::string run(const Fst& f, const std::string& input) {
    Fst in = acc(input);
    Fst composed = compose(in, f);
    if (composed.Start() == fst::kNoStateId) return "<rejected>";
    Fst best;
    fst::ShortestPath(composed, &best);
    std::string out;
    for (int s = best.Start(); s != fst::kNoStateId;) {
        fst::ArcIterator<Fst> ai(best, s);
        if (ai.Done()) break;
        if (ai.Value().olabel) out.push_back(static_cast<char>(ai.Value().olabel));
        s = ai.Value().nextstate;
    }
    return out;
}

void expect(const Fst& f, const std::vector<std::pair<std::string, std::string>>& cases, const std::string& what) {
    for (const auto& [in, want] : cases) {
        const std::string got = run(f, in);
        if (got != want) throw std::runtime_error(what + ": \"" + in + "\" gives \"" + got + "\", not \"" + want + "\"");
    }
}

// ---- sentences

namespace {
const char* const kBlanks = " \t\n\r";
}

Fst spacedSentence(const Fst& semiotic, const Fst& extraItems) {
    const Fst opening = uni({bytesOf("([{\"'"), acc("\xC2\xBF"), acc("\xC2\xA1"), quotationMark()});
    const Fst closing = plus(uni({bytesOf(".,;:!?)]}\"'"), quotationMark(), acc("\xE0\xA5\xA4")}));
    const Fst leading = cat({weighted(name(plus(opening)), 1.0f), ins(" ")});
    const Fst trailing = cat({ins(" "), weighted(name(closing), 1.0f)});
    const Fst semioticItem = cat({opt(leading), token(semiotic), opt(trailing)});
    const Fst word = weighted(name(plus(noneOf(kBlanks))), 10.0f);
    const Fst extra = cat({opt(leading), extraItems, opt(trailing)});
    // Blanks, items and blanks: "item (blanks item)*" written with the item once, its ends led
    // back to its start through the blanks between two items (which read as one space). Written
    // with two copies of the item, the sentence took twice the item's memory to optimise.
    Fst f = optimize(uni({word, semioticItem, extra}));
    using StateId = Arc::StateId;
    const Arc::Weight one = Arc::Weight::One();
    const StateId itemStart = f.Start();
    const StateId items = f.NumStates();
    const StateId after = f.AddState();   // an item has been read
    const StateId between = f.AddState(); // blanks after an item: the end, or another item
    const StateId lead = f.AddState();    // blanks before the first item
    const StateId start = f.AddState();
    for (StateId s = 0; s < items; ++s) {
        const Arc::Weight w = f.Final(s);
        if (w == Arc::Weight::Zero()) continue;
        f.AddArc(s, Arc(0, 0, w, after));
        f.SetFinal(s, Arc::Weight::Zero());
    }
    for (const char c : std::string_view(kBlanks)) {
        const int b = static_cast<unsigned char>(c);
        f.AddArc(after, Arc(b, 0, one, between));
        f.AddArc(between, Arc(b, 0, one, between));
        f.AddArc(start, Arc(b, 0, one, lead));
        f.AddArc(lead, Arc(b, 0, one, lead));
    }
    f.SetFinal(after, one);
    f.SetFinal(between, one);
    f.AddArc(between, Arc(0, ' ', one, itemStart));
    f.AddArc(lead, Arc(0, 0, one, itemStart));
    f.AddArc(start, Arc(0, 0, one, itemStart));
    f.SetStart(start);
    return withoutEpsilons(std::move(f));
}

namespace {

// The gap between two items of a character sentence, marked on the input side with a label past
// the bytes while the sentence is built; `digitGaps` then says where a gap may fall.
constexpr int kGap = 256;


// Reads the text and copies it, putting a gap mark anywhere but between two digits: a run of
// digits is one item (13 in 13月 is a number, not 1 and the 3 of a date).
Fst digitGaps() {
    Fst f;
    const auto other = f.AddState(), digit = f.AddState(), afterDigit = f.AddState();
    f.SetStart(other);
    for (const auto s : {other, digit, afterDigit}) f.SetFinal(s, Arc::Weight::One());
    for (int b = 1; b <= 255; ++b) {
        const bool isDigit = b >= '0' && b <= '9';
        const auto next = isDigit ? digit : other;
        f.AddArc(other, Arc(b, b, Arc::Weight::One(), next));
        f.AddArc(digit, Arc(b, b, Arc::Weight::One(), next));
        if (!isDigit) f.AddArc(afterDigit, Arc(b, b, Arc::Weight::One(), other));
    }
    f.AddArc(other, Arc(0, kGap, Arc::Weight::One(), other));
    f.AddArc(digit, Arc(0, kGap, Arc::Weight::One(), afterDigit));
    return f;
}

}  // namespace

Fst charSentence(const Fst& semiotic) {
    const Fst blank = cat({delF(plus(bytesOf(kBlanks))), name(ins(" "))});
    const Fst tail = byteRange(0x80, 0xBF);
    std::string ascii;
    for (int b = 1; b < 0x80; ++b) {
        if (std::string_view(kBlanks).find(static_cast<char>(b)) == std::string_view::npos) ascii.push_back(static_cast<char>(b));
    }
    const Fst nonBlank = uni({bytesOf(ascii),
                              cat({byteRange(0xC2, 0xDF), tail}), cat({byteRange(0xE0, 0xEF), tail, tail}),
                              cat({byteRange(0xF0, 0xF4), tail, tail, tail})});
    const Fst character = weighted(name(nonBlank), 10.0f);
    // A run of digits no number reads (too long, or zeros past a code) stays as written.
    const Fst writtenDigit = weighted(name(digit()), 10.0f);
    const Fst writtenDigits = cat({writtenDigit, star(cat({ins(" "), writtenDigit}))});
    // "item (gap item)*" with the item once: its ends lead back to its start through a gap mark.
    Fst marked = optimize(uni({token(semiotic), character, writtenDigits, weighted(blank, 1.0f)}));
    const Arc::StateId itemStart = marked.Start(), items = marked.NumStates(), after = marked.AddState();
    for (Arc::StateId s = 0; s < items; ++s) {
        const Arc::Weight w = marked.Final(s);
        if (w == Arc::Weight::Zero()) continue;
        marked.AddArc(s, Arc(0, 0, w, after));
        marked.SetFinal(s, Arc::Weight::Zero());
    }
    marked.SetFinal(after, Arc::Weight::One());
    marked.AddArc(after, Arc(kGap, ' ', Arc::Weight::One(), itemStart));
    return optimize(compose(digitGaps(), withoutEpsilons(std::move(marked))));
}

std::vector<std::vector<std::string>> table(const Context& ctx, const std::string& relative) {
    return readTsv(ctx.data(relative));
}

}  // namespace grammarc::lang
