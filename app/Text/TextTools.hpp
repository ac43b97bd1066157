#pragma once

// Text helpers shared by the cleanup stages (internal to app/Text): ICU strings and
// patterns, grapheme clusters, character classes and the usual trims and splits.

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendlow::text {

using UStr = icu::UnicodeString;

UStr u(std::string_view utf8);
std::string s8(const UStr& s);

// One match: positions in UTF-16 code units; a group that took no part is {-1, -1}.
struct Match {
    int32_t start = 0;
    int32_t end = 0;
    std::vector<std::pair<int32_t, int32_t>> groups;  // groups[0] is the whole match

    bool has(int g) const { return g < static_cast<int>(groups.size()) && groups[g].first >= 0; }
    UStr group(const UStr& text, int g) const;
    int32_t gstart(int g) const { return groups[g].first; }
    int32_t gend(int g) const { return groups[g].second; }
};

// A fixed pattern compiled once (keep instances in function-local statics). A pattern
// that does not compile stops the process: every pattern here is a literal.
class Regex {
public:
    explicit Regex(std::string_view pattern);
    explicit Regex(const char* pattern) : Regex(std::string_view(pattern)) {}
    explicit Regex(const std::string& pattern) : Regex(std::string_view(pattern)) {}
    explicit Regex(const UStr& pattern);

    // Every non-overlapping match, left to right, replaced by `tmpl` ("$1" for groups).
    UStr replaceAll(const UStr& text, const UStr& tmpl) const;
    UStr replaceAll(const UStr& text, std::string_view tmpl) const { return replaceAll(text, u(tmpl)); }
    std::vector<Match> findAll(const UStr& text) const;
    std::optional<Match> find(const UStr& text) const;
    bool test(const UStr& text) const { return find(text).has_value(); }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

// Grapheme clusters (user-perceived characters).
std::vector<UStr> graphemes(const UStr& s);
int32_t length(const UStr& s);

UStr lower(const UStr& s);  // full Unicode lower-case mapping
UStr upper(const UStr& s);

// Character classes of one code point.
bool isBlank(UChar32 c);  // U+0009 and category Zs
bool isWhite(UChar32 c);  // the White_Space property (line breaks included)
bool isPunct(UChar32 c);  // categories Pc, Pd, Ps, Pe, Pi, Pf, Po
bool isLetter(UChar32 c);
bool isUpperChar(const UStr& ch);  // one grapheme
bool isLowerChar(const UStr& ch);

UStr trimBlank(const UStr& s);
UStr trimWhite(const UStr& s);
UStr trimPunct(const UStr& s);
UStr trimSpaces(const UStr& s);  // U+0020 only

// Pieces of `s` between `sep` (a code unit); empty pieces kept or dropped.
std::vector<UStr> split(const UStr& s, char16_t sep, bool keepEmpty);
std::vector<UStr> split(const UStr& s, const UStr& sep, bool keepEmpty);
UStr join(const std::vector<UStr>& parts, const UStr& sep);
inline std::vector<UStr> words(const UStr& s) { return split(s, u' ', false); }
inline int wordCount(const UStr& s) { return static_cast<int>(words(s).size()); }
// The last space-separated piece of s[0, end) (empty when there is none).
UStr lastWordBefore(const UStr& s, int32_t end);

bool startsWith(const UStr& s, const UStr& prefix);
bool endsWith(const UStr& s, const UStr& suffix);
bool contains(const UStr& s, const UStr& part);
bool contains(const UStr& s, char16_t c);
UStr replaceText(const UStr& s, const UStr& from, const UStr& to);

// The first and last code points (0 when empty).
UChar32 firstCP(const UStr& s);
UChar32 lastCP(const UStr& s);
// The first and last graphemes (empty when s is empty).
UStr firstChar(const UStr& s);
UStr lastChar(const UStr& s);
// The first grapheme upper-cased (or lower-cased), followed by the rest.
UStr capitalizeFirstChar(const UStr& s);
UStr lowercaseFirstChar(const UStr& s);

}  // namespace wendlow::text
