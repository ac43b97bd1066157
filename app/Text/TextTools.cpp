#include "app/Text/TextTools.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace wendlow::text {

UStr u(std::string_view utf8) {
    return UStr::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string s8(const UStr& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

UStr Match::group(const UStr& text, int g) const {
    if (!has(g)) return UStr();
    return UStr(text, groups[g].first, groups[g].second - groups[g].first);
}

namespace {

std::unique_ptr<icu::RegexPattern> compile(const UStr& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(pattern, 0, parse, status));
    if (U_FAILURE(status) || !p) {
        std::fprintf(stderr, "fixed pattern does not compile (%s): %s\n", u_errorName(status), s8(pattern).c_str());
        std::abort();
    }
    return p;
}

}  // namespace

Regex::Regex(std::string_view pattern) : pattern_(compile(u(pattern))) {}
Regex::Regex(const UStr& pattern) : pattern_(compile(pattern)) {}

UStr Regex::replaceAll(const UStr& text, const UStr& tmpl) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
    if (U_FAILURE(status)) return text;
    UStr out = m->replaceAll(tmpl, status);
    if (U_FAILURE(status)) return text;
    return out;
}

std::vector<Match> Regex::findAll(const UStr& text) const {
    std::vector<Match> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
    if (U_FAILURE(status)) return out;
    const int32_t groups = m->groupCount();
    while (m->find(status) && U_SUCCESS(status)) {
        Match r;
        r.start = m->start(status);
        r.end = m->end(status);
        r.groups.reserve(groups + 1);
        for (int g = 0; g <= groups; ++g) r.groups.emplace_back(m->start(g, status), m->end(g, status));
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<Match> Regex::find(const UStr& text) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
    if (U_FAILURE(status)) return std::nullopt;
    if (!m->find(status) || U_FAILURE(status)) return std::nullopt;
    Match r;
    r.start = m->start(status);
    r.end = m->end(status);
    for (int g = 0; g <= m->groupCount(); ++g) r.groups.emplace_back(m->start(g, status), m->end(g, status));
    return r;
}

namespace {

// Plain text below U+0300 without CR splits into one grapheme per code unit.
bool simple(const UStr& s) {
    const char16_t* p = s.getBuffer();
    for (int32_t i = 0; i < s.length(); ++i)
        if (p[i] >= 0x0300 || p[i] == u'\r') return false;
    return true;
}

icu::BreakIterator& characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !b) std::abort();
        return b;
    }();
    return *it;
}

}  // namespace

std::vector<UStr> graphemes(const UStr& s) {
    std::vector<UStr> out;
    if (simple(s)) {
        out.reserve(s.length());
        for (int32_t i = 0; i < s.length(); ++i) out.emplace_back(s.charAt(i));
        return out;
    }
    auto& it = characterBreaks();
    it.setText(s);
    int32_t start = it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next())
        out.emplace_back(s, start, end - start);
    return out;
}

int32_t length(const UStr& s) {
    if (simple(s)) return s.length();
    auto& it = characterBreaks();
    it.setText(s);
    int32_t n = 0;
    it.first();
    while (it.next() != icu::BreakIterator::DONE) ++n;
    return n;
}

UStr lower(const UStr& s) {
    UStr r(s);
    r.toLower(icu::Locale::getRoot());
    return r;
}

UStr upper(const UStr& s) {
    UStr r(s);
    r.toUpper(icu::Locale::getRoot());
    return r;
}

bool isBlank(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }
bool isWhite(UChar32 c) { return u_isUWhiteSpace(c); }
bool isPunct(UChar32 c) { return u_ispunct(c); }
bool isLetter(UChar32 c) { return u_isUAlphabetic(c); }

bool isUpperChar(const UStr& ch) {
    if (ch.isEmpty()) return false;
    // One ASCII character: only A to Z change when lower-cased.
    if (ch.length() == 1 && ch.charAt(0) < 0x80) return ch.charAt(0) >= u'A' && ch.charAt(0) <= u'Z';
    if (ch.countChar32() == 1 && u_hasBinaryProperty(ch.char32At(0), UCHAR_UPPERCASE)) return true;
    return upper(ch) == ch && lower(ch) != ch;
}

bool isLowerChar(const UStr& ch) {
    if (ch.isEmpty()) return false;
    // One ASCII character: only a to z change when upper-cased.
    if (ch.length() == 1 && ch.charAt(0) < 0x80) return ch.charAt(0) >= u'a' && ch.charAt(0) <= u'z';
    if (ch.countChar32() == 1 && u_hasBinaryProperty(ch.char32At(0), UCHAR_LOWERCASE)) return true;
    return lower(ch) == ch && upper(ch) != ch;
}

namespace {

template <class Pred>
UStr trimWith(const UStr& s, Pred pred) {
    int32_t a = 0, b = s.length();
    while (a < b) {
        const UChar32 c = s.char32At(a);
        if (!pred(c)) break;
        a += U16_LENGTH(c);
    }
    while (b > a) {
        const int32_t i = s.moveIndex32(b, -1);
        if (!pred(s.char32At(i))) break;
        b = i;
    }
    return UStr(s, a, b - a);
}

}  // namespace

UStr trimBlank(const UStr& s) { return trimWith(s, isBlank); }
UStr trimWhite(const UStr& s) { return trimWith(s, isWhite); }
UStr trimPunct(const UStr& s) { return trimWith(s, isPunct); }
UStr trimSpaces(const UStr& s) { return trimWith(s, [](UChar32 c) { return c == 0x20; }); }

std::vector<UStr> split(const UStr& s, char16_t sep, bool keepEmpty) {
    std::vector<UStr> out;
    int32_t start = 0;
    for (int32_t i = 0; i <= s.length(); ++i) {
        if (i == s.length() || s.charAt(i) == sep) {
            if (keepEmpty || i > start) out.emplace_back(s, start, i - start);
            start = i + 1;
        }
    }
    return out;
}

std::vector<UStr> split(const UStr& s, const UStr& sep, bool keepEmpty) {
    std::vector<UStr> out;
    if (sep.isEmpty()) {
        out.push_back(s);
        return out;
    }
    int32_t start = 0;
    while (true) {
        const int32_t i = s.indexOf(sep, start);
        const int32_t end = i < 0 ? s.length() : i;
        if (keepEmpty || end > start) out.emplace_back(s, start, end - start);
        if (i < 0) break;
        start = i + sep.length();
    }
    return out;
}

UStr lastWordBefore(const UStr& s, int32_t end) {
    int32_t e = std::min(end, s.length());
    while (e > 0 && s.charAt(e - 1) == u' ') --e;
    int32_t b = e;
    while (b > 0 && s.charAt(b - 1) != u' ') --b;
    return UStr(s, b, e - b);
}

UStr join(const std::vector<UStr>& parts, const UStr& sep) {
    UStr out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

bool startsWith(const UStr& s, const UStr& prefix) { return s.startsWith(prefix); }
bool endsWith(const UStr& s, const UStr& suffix) { return s.endsWith(suffix); }
bool contains(const UStr& s, const UStr& part) { return s.indexOf(part) >= 0; }
bool contains(const UStr& s, char16_t c) { return s.indexOf(c) >= 0; }

UStr replaceText(const UStr& s, const UStr& from, const UStr& to) {
    UStr r(s);
    r.findAndReplace(from, to);
    return r;
}

UChar32 firstCP(const UStr& s) { return s.isEmpty() ? 0 : s.char32At(0); }
UChar32 lastCP(const UStr& s) { return s.isEmpty() ? 0 : s.char32At(s.length() - 1); }

UStr firstChar(const UStr& s) {
    if (s.isEmpty()) return UStr();
    if (simple(s)) return UStr(s.charAt(0));
    auto& it = characterBreaks();
    it.setText(s);
    it.first();
    const int32_t end = it.next();
    return UStr(s, 0, end);
}

UStr lastChar(const UStr& s) {
    if (s.isEmpty()) return UStr();
    if (simple(s)) return UStr(s.charAt(s.length() - 1));
    auto& it = characterBreaks();
    it.setText(s);
    const int32_t end = it.last();
    const int32_t start = it.previous();
    return UStr(s, start, end - start);
}

UStr capitalizeFirstChar(const UStr& s) {
    const UStr f = firstChar(s);
    return upper(f) + UStr(s, f.length());
}

UStr lowercaseFirstChar(const UStr& s) {
    const UStr f = firstChar(s);
    return lower(f) + UStr(s, f.length());
}

}  // namespace wendlow::text
