#include "tn/Sentence.hpp"

#include "tn/Text.hpp"
#include "tn/Tokens.hpp"
#include "tn/en/Address.hpp"
#include "tn/en/Date.hpp"
#include "tn/en/Electronic.hpp"
#include "tn/en/Math.hpp"
#include "tn/en/Measure.hpp"
#include "tn/en/Money.hpp"
#include "tn/en/Numbers.hpp"
#include "tn/en/Range.hpp"
#include "tn/en/Roman.hpp"
#include "tn/en/Serial.hpp"
#include "tn/en/Telephone.hpp"
#include "tn/en/Time.hpp"
#include "tn/en/Whitelist.hpp"
#include "tn/en/Word.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace lexnorm::tn {
namespace {

using Parser = en::Answer (*)(std::string_view);

struct Scored {
    Parser parse;
    std::uint8_t score;
};

// "in." ends many sentences ("please come in."); as "inches" it follows a
// number, and the measure rule reads that pair ("5 in") without the full stop.
en::Answer sentenceWhitelist(std::string_view span) {
    if (trim(span) == "in.") return std::nullopt;
    return en::whitelist::parse(span);
}

// The order of trial is fixed; it is not the order of the scores.
constexpr std::array<Scored, 17> kSentenceChain = {{
    {sentenceWhitelist, 100},
    {en::math::parse, 96},
    {en::roman::parse, 94},
    {en::money::parse, 95},
    {en::measure::parse, 90},
    {en::address::parse, 89},
    {en::date::parse, 88},
    {en::time::parse, 85},
    {en::fraction::parse, 81},
    {en::electronic::parse, 82},
    {en::range::parse, 79},
    {en::telephone::parse, 78},
    {en::ordinal::parse, 75},
    {en::decimal::parse, 73},
    {en::cardinal::parse, 70},
    {en::serial::parse, 65},
    {en::word::parse, 60},
}};

constexpr std::array<Parser, 14> kExpressionChain = {
    en::whitelist::parse, en::math::parse, en::roman::parse, en::money::parse,
    en::measure::parse, en::date::parse, en::time::parse, en::fraction::parse,
    en::electronic::parse, en::range::parse, en::telephone::parse, en::ordinal::parse,
    en::decimal::parse, en::cardinal::parse,
};

// The minus sign U+2212 in front of a number ("−5 °C", "5−3=2") is the hyphen-minus the
// readers know; anywhere else it stays as written.
std::string withHyphenMinus(std::string_view text) {
    constexpr std::string_view kMinus = "\u2212";
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = text.find(kMinus, i);
        if (at == std::string_view::npos) break;
        out.append(text.substr(i, at - i));
        const std::size_t next = at + kMinus.size();
        const bool number = next < text.size() && (isDigit(text.at(next)) || text.at(next) == '.');
        out.append(number ? std::string_view("-") : kMinus);
        i = next;
    }
    out.append(text.substr(i));
    return out;
}

// Whether the full stop that ends the span [h, e) also ends the sentence: it is a token of
// its own after the span's last word ("U.K", "."), and only closing quotes or brackets follow
// it. "I live in the U.K." then keeps its final mark after "UK".
bool endsSentenceWithStop(const std::vector<Pretoken>& tokens, std::size_t h, std::size_t e) {
    if (e < h + 2 || tokens.at(e - 1).text != ".") return false;
    for (std::size_t k = e; k < tokens.size(); ++k) {
        const std::string_view t = tokens.at(k).text;
        if (t != ")" && t != "]" && t != "}" && t != "\"" && t != "\u201D" && t != "\u2019") return false;
    }
    return true;
}

}  // namespace

std::optional<SpanAnswer> tn_parse_span(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const Scored& p : kSentenceChain)
        if (auto r = p.parse(text)) return SpanAnswer{std::move(*r), p.score};
    return std::nullopt;
}

std::string tn_normalize(std::string_view text) {
    const std::string minus = withHyphenMinus(trim(text));
    const std::string_view t = minus;
    for (Parser p : kExpressionChain)
        if (auto r = p(t)) return *r;
    return std::string(t);
}

std::string tn_normalize_sentence_with_max_span(std::string_view text, std::uint32_t spanLimit) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return {};
    const std::string quoted = withHyphenMinus(replaceAll(trimmed, "``", "\""));
    const std::vector<Pretoken> tokens = pretokenize(quoted);
    const std::size_t n = tokens.size();
    const std::size_t window = spanLimit == 0 ? 1 : spanLimit;

    std::string output;
    std::size_t h = 0;
    std::string span;
    while (h < n) {
        // Longest span first: the first accepted answer covers the most tokens
        // and can never be replaced, so the search stops there.
        std::optional<std::string> held;
        std::size_t heldEnd = 0;
        const std::size_t last = std::min(n, h + std::min<std::size_t>(window, n));
        for (std::size_t e = last; e > h; --e) {
            span = tokens[h].text;
            for (std::size_t k = h + 1; k < e; ++k) {
                span += tokens[k].separator;
                span += tokens[k].text;
            }
            auto answer = tn_parse_span(span);
            if (!answer) continue;
            const std::string_view core = trim(answer->text);
            if (core.empty() || core == span) continue;
            held = std::move(answer->text);
            heldEnd = e;
            break;
        }
        if (held) {
            if (const std::string_view core = trim(*held); endsSentenceWithStop(tokens, h, heldEnd) && !core.ends_with('.'))
                held->insert(static_cast<std::size_t>(core.data() - held->data()) + core.size(), ".");
            push_detokenized(output, tokens[h].separator, *held);
            h = heldEnd;
        } else {
            push_detokenized(output, tokens[h].separator, tokens[h].text);
            ++h;
        }
    }
    return output;
}

}  // namespace lexnorm::tn
