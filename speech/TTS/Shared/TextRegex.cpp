#include "speech/TTS/Shared/TextRegex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace ostrel::tts_text {

struct TextRegex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

TextRegex::TextRegex(const std::string& pattern, bool caseInsensitive) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe;
    impl_->pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern),
                                                    caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, pe, status));
    if (U_FAILURE(status)) throw std::logic_error("regular expression does not compile: " + pattern);
}

TextRegex::~TextRegex() = default;

namespace {
std::string utf8(const icu::UnicodeString& s) {
    std::string r;
    s.toUTF8String(r);
    return r;
}
}  // namespace

std::vector<TextRegex::Match> TextRegex::findAll(const std::string& text) const {
    std::vector<Match> out;
    const auto u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) return out;
    while (m->find(status) && U_SUCCESS(status)) {
        Match match;
        match.start = m->start(status);
        match.end = m->end(status);
        for (int g = 0; g <= m->groupCount(); ++g) {
            const int s = m->start(g, status);
            if (s < 0) {
                match.groups.emplace_back();
                match.participated.push_back(false);
            } else {
                match.groups.push_back(utf8(m->group(g, status)));
                match.participated.push_back(true);
            }
        }
        out.push_back(std::move(match));
    }
    return out;
}

std::optional<TextRegex::Match> TextRegex::firstMatch(const std::string& text) const {
    auto all = findAll(text);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::string TextRegex::replaceRange(const std::string& text, int start, int end, const std::string& replacement) {
    auto u = icu::UnicodeString::fromUTF8(text);
    u.replace(start, end - start, icu::UnicodeString::fromUTF8(replacement));
    return utf8(u);
}

std::string TextRegex::prefix(const std::string& text, int end) {
    const auto u = icu::UnicodeString::fromUTF8(text);
    return utf8(u.tempSubString(0, end));
}

std::string TextRegex::replaceEach(const std::string& text,
                                   const std::function<std::optional<std::string>(const Match&)>& transform) const {
    const auto matches = findAll(text);
    if (matches.empty()) return text;
    auto u = icu::UnicodeString::fromUTF8(text);
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (auto rep = transform(*it)) u.replace(it->start, it->end - it->start, icu::UnicodeString::fromUTF8(*rep));
    }
    return utf8(u);
}

}  // namespace ostrel::tts_text
