#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinNumberNormalizer.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "speech/Shared/StringUtils.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"

namespace ostrel {

namespace {

const char* const kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
const char* const kGroupUnits[] = {"", "万", "亿", "兆"};

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

std::string MandarinNumberNormalizer::digitString(const std::string& s) {
    std::string out;
    for (const auto& character : mandarin_text::characters(s)) {
        const auto cs = mandarin_text::scalars(character);
        if (cs.size() == 1) {
            const int d = mandarin_text::digitValue(cs[0]);
            if (d >= 0) {
                out += kDigits[d];
                continue;
            }
        }
        if (character == "-")
            out += "负";
        else if (character == ".")
            out += "点";
    }
    return out;
}

std::string MandarinNumberNormalizer::fourDigitChunk(int c, bool isHighest) {
    if (c == 0) return "";
    const int t = c / 1000, h = (c / 100) % 10, d = (c / 10) % 10, o = c % 10;
    std::string out;
    if (t >= 1) out += std::string(kDigits[t]) + "千";
    if (h >= 1) out += std::string(kDigits[h]) + "百";
    if (d >= 1) {
        if (t >= 1 && h == 0) out += "零";
        if (c >= 10 && c <= 19 && isHighest)
            out += "十";
        else
            out += std::string(kDigits[d]) + "十";
    }
    if (o >= 1) {
        if (d == 0 && (t >= 1 || h >= 1)) out += "零";
        out += kDigits[o];
    }
    return out;
}

std::string MandarinNumberNormalizer::cardinal(std::int64_t n) {
    if (n == 0) return "零";
    if (n < 0) {
        // -(2^63) has no positive twin; its digits are read one by one.
        if (n == INT64_MIN) return "负" + digitString(std::to_string(n).substr(1));
        return "负" + cardinal(-n);
    }
    std::vector<int> groups;
    for (std::int64_t rest = n; rest > 0; rest /= 10000) groups.push_back(static_cast<int>(rest % 10000));
    if (groups.size() >= 5) return digitString(std::to_string(n));
    std::string out;
    bool first = true;
    for (std::size_t i = groups.size(); i-- > 0;) {
        const int group = groups[i];
        if (group == 0) continue;
        if (!out.empty() && group < 1000) out += "零";
        out += fourDigitChunk(group, first);
        out += kGroupUnits[i];
        first = false;
    }
    return out;
}

std::string MandarinNumberNormalizer::intToHanzi(const std::string& s) {
    const auto value = StringUtils::parseInteger(s);
    return value ? cardinal(*value) : s;
}

std::string MandarinNumberNormalizer::decimal(const std::string& s) {
    const auto point = s.find('.');
    const std::string integerPart = point == std::string::npos ? s : s.substr(0, point);
    const auto value = StringUtils::parseInteger(integerPart);
    const std::string integerReading = value ? cardinal(*value) : digitString(integerPart);
    if (point == std::string::npos) return integerReading;
    std::string fraction = s.substr(point + 1);
    while (fraction.size() >= 2 && fraction.back() == '0') fraction.pop_back();
    if (fraction.empty() || fraction == "0") return integerReading;
    return integerReading + "点" + digitString(fraction);
}

namespace {

std::shared_ptr<const icu::RegexPattern> compile(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::shared_ptr<const icu::RegexPattern> result(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !result) throw std::logic_error("number rule does not compile: " + pattern);
    return result;
}

// The rule patterns are compiled once (compiled patterns are immutable and may be shared;
// each use makes its own matcher); any other pattern is compiled for its call.
std::shared_ptr<const icu::RegexPattern> compiled(const std::string& pattern) {
    static const std::map<std::string, std::shared_ptr<const icu::RegexPattern>> rules = [] {
        std::map<std::string, std::shared_ptr<const icu::RegexPattern>> out;
        for (const auto& rule : MandarinNumberNormalizer::pipeline()) out.emplace(rule.pattern, compile(rule.pattern));
        return out;
    }();
    if (const auto it = rules.find(pattern); it != rules.end()) return it->second;
    return compile(pattern);
}

}  // namespace

std::string MandarinNumberNormalizer::apply(const std::string& pattern, const Transform& transform,
                                            const std::string& text) {
    const auto regex = compiled(pattern);
    UErrorCode status = U_ZERO_ERROR;
    const auto input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(regex->matcher(input, status));
    if (U_FAILURE(status) || !matcher) throw std::logic_error("number rule matcher failed: " + pattern);
    icu::UnicodeString out;
    int32_t previousEnd = 0;
    bool any = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        any = true;
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        std::vector<std::string> groups;
        for (int32_t g = 0; g <= matcher->groupCount(); ++g) {
            const int32_t gs = matcher->start(g, status);
            if (gs < 0) {
                groups.emplace_back();
                continue;
            }
            groups.push_back(toUtf8(matcher->group(g, status)));
        }
        out.append(input, previousEnd, start - previousEnd);
        out.append(icu::UnicodeString::fromUTF8(transform(groups)));
        previousEnd = end;
    }
    if (!any) return text;
    out.append(input, previousEnd, input.length() - previousEnd);
    return toUtf8(out);
}

const std::vector<MandarinNumberNormalizer::Rule>& MandarinNumberNormalizer::pipeline() {
    using G = std::vector<std::string>;
    static const std::vector<Rule> rules = {
        {"(\\d{4})年(\\d{1,2})月(\\d{1,2})[日号]",
         [](const G& g) { return digitString(g[1]) + "年" + intToHanzi(g[2]) + "月" + intToHanzi(g[3]) + "日"; }},
        {"(\\d{4})年(\\d{1,2})月", [](const G& g) { return digitString(g[1]) + "年" + intToHanzi(g[2]) + "月"; }},
        {"(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})\\b",
         [](const G& g) { return digitString(g[1]) + "年" + intToHanzi(g[2]) + "月" + intToHanzi(g[3]) + "日"; }},
        {"(\\d{4})年", [](const G& g) { return digitString(g[1]) + "年"; }},
        {"(\\d{1,2}):(\\d{2}):(\\d{2})",
         [](const G& g) { return intToHanzi(g[1]) + "点" + intToHanzi(g[2]) + "分" + intToHanzi(g[3]) + "秒"; }},
        {"(\\d{1,2}):(\\d{2})", [](const G& g) { return intToHanzi(g[1]) + "点" + intToHanzi(g[2]) + "分"; }},
        {"[¥￥](\\d+(?:\\.\\d+)?)", [](const G& g) { return decimal(g[1]) + "元"; }},
        {"\\$(\\d+(?:\\.\\d+)?)", [](const G& g) { return decimal(g[1]) + "美元"; }},
        {"€(\\d+(?:\\.\\d+)?)", [](const G& g) { return decimal(g[1]) + "欧元"; }},
        {"£(\\d+(?:\\.\\d+)?)", [](const G& g) { return decimal(g[1]) + "英镑"; }},
        {"(\\d+(?:\\.\\d+)?)%", [](const G& g) { return "百分之" + decimal(g[1]); }},
        {"(\\d+)/(\\d+)", [](const G& g) { return intToHanzi(g[2]) + "分之" + intToHanzi(g[1]); }},
        {"\\d+\\.\\d+", [](const G& g) { return decimal(g[0]); }},
        {"\\d+", [](const G& g) { return intToHanzi(g[0]); }},
    };
    return rules;
}

std::string MandarinNumberNormalizer::normalize(const std::string& text) {
    std::string out = text;
    for (const auto& rule : pipeline()) out = apply(rule.pattern, rule.transform, out);
    return out;
}

}  // namespace ostrel
