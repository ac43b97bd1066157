#include "app/Text/Numbers.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "speech/ITN/TextNormalizer.hpp"

namespace wendlow::Numbers {

namespace {

using icu::UnicodeString;

// Marks that travel through the normaliser inside a line.
const UnicodeString kKeepApart(static_cast<UChar32>(0x2038));  // ‸ keeps a word off a neighbouring number
const UnicodeString kGlue(static_cast<UChar32>(0x2039));       // ‹ holds words together as one non-number

constexpr const char* kMonths =
    "january|february|march|april|may|june|july|august|september|october|november|december|"
    "jan|feb|mar|apr|jun|jul|aug|sep|sept|oct|nov|dec";

std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(UnicodeString::fromUTF8(pattern), 0, where, status));
    if (U_FAILURE(status)) {
        // A fixed pattern that does not compile is a programming error.
        std::fprintf(stderr, "Numbers: bad pattern %s (%s)\n", pattern.c_str(), u_errorName(status));
        std::abort();
    }
    return p;
}

struct Replacement {
    std::unique_ptr<icu::RegexPattern> pattern;
    UnicodeString with;
};

struct Patterns {
    Replacement connectiveAnd;
    Replacement articleBeforeNumber;
    Replacement glueSecond;
    Replacement pointNoun;
    Replacement fromTo;
    std::vector<Replacement> tidy;
    std::unique_ptr<icu::RegexPattern> ordinal;
    std::unique_ptr<icu::RegexPattern> monthAfter;
    std::unique_ptr<icu::RegexPattern> monthBefore;
    std::unique_ptr<icu::RegexPattern> smallNumber;
    Replacement capitalI;
    Replacement markAfterWord;
    Replacement markBeforeWord;
    std::unique_ptr<icu::RegexPattern> titleBeforeName;
    std::unique_ptr<icu::RegexPattern> lowerTitle;
};

Replacement rule(const std::string& pattern, const char* with) {
    return {compile(pattern), UnicodeString::fromUTF8(with)};
}

const Patterns& patterns() {
    static const Patterns p = [] {
        const std::string months = kMonths;
        Patterns q;
        q.connectiveAnd = rule(
            "(?i)(?=\\s+and\\s)(?<!\\bhundred|\\bthousand|\\bmillion|\\bbillion|\\bdollars|\\bdollar|\\bpounds|"
            "\\beuros|\\bcents|\\bbucks)\\s+(and)\\s+"
            // "two and a half" is one amount: marking its "and" would write the 2 and leave
            // the half as words.
            "(?!(?:a|one)\\s+(?:half|quarter)\\b|three\\s+quarters\\b)",
            " \u2038$1 ");
        q.articleBeforeNumber = rule(
            "(?i)\\b(a|an)\\s+(?=(?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|fifteen|twenty|"
            "thirty|forty|fifty|sixty|ninety)\\b(?!\\s+(?:hundred|thousand|million|billion|dozen)))",
            "$1\u2038 ");
        q.glueSecond = rule("(?i)\\b(one|a)\\s+(second)\\b", "$1\u2039$2");
        // "point" after a determiner is the noun ("at this point two people left"), not a
        // decimal point.
        q.pointNoun = rule(
            "(?i)\\b(this|that|the|which|what|any|each|every|some|no|a|my|your|our|their|his|her|its)\\s+(point)\\b",
            "$1 $2\u2038");
        // "from nine to ten" is a range, not nine minutes to ten.
        q.fromTo = rule("(?i)\\b(from\\s+[a-z]+)\\s+(to)\\s+(?=[a-z])", "$1 \u2038$2 ");
        q.tidy.push_back(rule("(\\d)\\s?h\\b(?!:|\\.\\d)", "$1 hours"));
        q.tidy.push_back(rule("([0-9]) ?(?:%|percent\\b)", "$1%"));
        q.tidy.push_back(rule("(\\d)\\s?min\\b", "$1 minutes"));
        q.tidy.push_back(rule("(\\d)\\s?sec\\b", "$1 seconds"));
        q.tidy.push_back(rule("\\b1 (hour|minute|second)s\\b", "1 $1"));
        q.tidy.push_back(rule("\\b(\\d+(?:\\.\\d+)?) ?[xX]\\b(?![-.]\\w)", "$1x"));
        q.tidy.push_back(rule("\\b0(\\d:\\d\\d)", "$1"));
        q.tidy.push_back(rule("(?i)\\b([ap])\\.m\\.", "$1m"));
        q.ordinal = compile("(?i)\\b([1-9])(st|nd|rd|th)\\b");
        q.monthAfter = compile("(?i)^\\s+(of\\s+)?(" + months + ")\\b");
        q.monthBefore = compile("(?i)\\b(" + months + ")\\s+$");
        q.smallNumber = compile(
            // A country code before a telephone number ("+1 415-555-2671", "1 800-555-1212") stays a digit.
            "(?i)(?=[0-9]\\b)(?<![0-9$\u20AC\u00A3.:/\\-#+])(?<!(?:" + months + ")\\s)\\b([0-9])\\b(?![0-9%:/\\-]|[.,][0-9]|\\s[0-9]{3}-[0-9]|\\s?(?:"
            "[ap]\\.\\s?m\\.|am|pm|percent|hours|minutes|seconds|x|" + months + "|"
            // A unit symbol the normaliser wrote stays after a digit ("2 mi", not "two mi").
            "mi|km|m|cm|mm|nm|ft|kg|g|oz|lbs?|l|ml|cc|ha|h|min|s|mph|kph|hp|[kMG]?W|[kmMG]?[hH]z|mbps|gbps|"
            "\u00B0[CF]|K)(?:\\b|(?<=\\.)))");
        q.capitalI = rule("(^|[.!?]\\s+)i\\b", "$1I");
        // A written mark sits against the word before it (closing) or after it (opening).
        q.markAfterWord = rule("(?<=\\S)[ \\t]+([,.;:!?\\)\\]]+)(?=\\s|$)", "$1");
        q.markBeforeWord = rule("(^|\\s)([\\(\\[])[ \\t]+(?=\\S)", "$1$2");
        // A spoken title before a name ("mister Smith") is written as its abbreviation, and the
        // abbreviation of a name's title is capitalised wherever it stands ("tell Dr. Patel").
        q.titleBeforeName = compile("(?i)\\b(?:doctor|mister|misses|saint)\\s+(?-i:\\p{Lu})");
        q.lowerTitle = compile("\\b(dr|mr|mrs|st)\\.(?=\\s+\\p{Lu})");
        return q;
    }();
    return p;
}

UnicodeString replaceAll(const Replacement& r, const UnicodeString& in) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(r.pattern->matcher(in, status));
    UnicodeString out = m->replaceAll(r.with, status);
    return U_SUCCESS(status) ? out : in;
}

bool matches(const icu::RegexPattern& p, const UnicodeString& in) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(p.matcher(in, status));
    return U_SUCCESS(status) && m->find(status);
}

struct Match {
    int32_t start, end;
    UnicodeString group1;
};

std::vector<Match> findAll(const icu::RegexPattern& p, const UnicodeString& in) {
    std::vector<Match> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(p.matcher(in, status));
    while (U_SUCCESS(status) && m->find(status)) {
        out.push_back({m->start(status), m->end(status), m->group(1, status)});
    }
    return out;
}

UnicodeString u(std::string_view s) {
    return UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool isBlank(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

bool isPunctuation(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONNECTOR_PUNCTUATION: case U_DASH_PUNCTUATION: case U_START_PUNCTUATION:
        case U_END_PUNCTUATION: case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION:
        case U_OTHER_PUNCTUATION:
            return true;
        default:
            return false;
    }
}

constexpr std::array<const char*, 9> kOrdinalWords{"first", "second", "third", "fourth", "fifth",
                                                    "sixth", "seventh", "eighth", "ninth"};
constexpr std::array<const char*, 10> kSmallWords{"zero", "one", "two", "three", "four",
                                                   "five", "six", "seven", "eight", "nine"};
constexpr std::array<std::pair<const char*, char>, 11> kDigitWords{{
    {"zero", '0'}, {"oh", '0'}, {"one", '1'}, {"two", '2'}, {"three", '3'}, {"four", '4'},
    {"five", '5'}, {"six", '6'}, {"seven", '7'}, {"eight", '8'}, {"nine", '9'},
}};
constexpr std::array<const char*, 51> kNumberWords{
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
    "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
    "nineteen", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety",
    "hundred", "thousand", "million", "billion", "half", "quarter", "percent", "dollars", "cents",
    "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth",
    "twentieth", "thirtieth", "oh", "point"};

std::optional<char> digitOf(const std::string& core) {
    for (const auto& [w, d] : kDigitWords)
        if (core == w) return d;
    return std::nullopt;
}

// One space-separated piece of a line, seen as a possible digit word.
struct Piece {
    std::string asWritten;
    std::string core;   // lower-cased, punctuation trimmed from both ends
    std::string trail;  // as written, from the first punctuation character on
    bool digit = false;
    bool hundred = false;  // "hundred" between two digit words: "eight hundred" in a telephone number
};

Piece examine(const std::string& piece) {
    Piece p{piece, {}, {}, false, false};
    UnicodeString lowered = u(piece);
    lowered.toLower(icu::Locale::getRoot());
    int32_t start = 0, end = lowered.length();
    while (start < end && isPunctuation(lowered.char32At(start))) start = lowered.moveIndex32(start, 1);
    while (end > start && isPunctuation(lowered.char32At(lowered.moveIndex32(end, -1)))) end = lowered.moveIndex32(end, -1);
    UnicodeString core = lowered.tempSubStringBetween(start, end);
    p.core = utf8(core);
    UnicodeString written = u(piece);
    for (int32_t i = 0; i < written.length(); i = written.moveIndex32(i, 1)) {
        if (isPunctuation(written.char32At(i))) {
            p.trail = utf8(written.tempSubString(i));
            break;
        }
    }
    p.digit = digitOf(p.core).has_value() && lowered.startsWith(core);
    return p;
}

// The normaliser writes a title in lower case ("dr. Patel") unless it opened the span; before a
// name it is a capital wherever it stands.
void capitaliseTitles(UnicodeString& line) {
    for (const auto& m : findAll(*patterns().lowerTitle, line)) line.setCharAt(m.start, u_toupper(line.charAt(m.start)));
}

}  // namespace

bool containsNumberWord(std::string_view line) {
    UnicodeString lowered = u(line);
    lowered.toLower(icu::Locale::getRoot());
    UnicodeString run;
    auto check = [&] {
        if (run.isEmpty()) return false;
        std::string w = utf8(run);
        run.remove();
        for (const char* n : kNumberWords)
            if (w == n) return true;
        return false;
    };
    for (int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1)) {
        UChar32 c = lowered.char32At(i);
        if (u_isalpha(c)) {
            run.append(c);
        } else if (check()) {
            return true;
        }
    }
    return check();
}

std::string joinDigitRuns(std::string_view line) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t p = line.find(' ', start);
        pieces.emplace_back(line.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    const std::string glue = utf8(kGlue);
    const std::string keepApart = utf8(kKeepApart);
    std::vector<std::string> out;
    std::vector<Piece> run;
    // What stood before the pending run: a tens word ("twenty four seven" is one number
    // and then another, not words), or the start of a sentence, where "oh" is an
    // interjection ("oh one more thing").
    bool afterTens = false;
    bool atSentenceStart = true;
    auto emit = [&](std::vector<Piece> tokens) {
        // Seven, ten or eleven digits are a telephone number: the normaliser reads those
        // words as one ("555-1212", "1 800-555-1212"), so they reach it as they were said.
        if (tokens.size() == 7 || tokens.size() == 10 || tokens.size() == 11) {
            for (const auto& t : tokens) out.push_back(t.asWritten);
            return;
        }
        if (tokens.size() >= 4) {
            std::string digits;
            for (const auto& t : tokens) digits += *digitOf(t.core);
            out.push_back(digits + tokens.back().trail);
            return;
        }
        bool zero = false;
        for (const auto& t : tokens) zero = zero || t.core == "zero" || t.core == "oh";
        if (tokens.size() >= 2 && !zero && !afterTens) {
            std::string joined;
            for (std::size_t k = 0; k < tokens.size(); ++k) joined += (k ? glue : "") + tokens[k].asWritten;
            out.push_back(joined);
        } else {
            for (const auto& t : tokens) out.push_back(t.asWritten);
        }
    };
    auto flushDigits = [&](const std::vector<Piece>& digits) {
        if (digits.size() >= 2 && digits.size() <= 3 && atSentenceStart && digits[0].core == "oh" &&
            digits[0].trail.empty()) {
            out.push_back(digits[0].asWritten + keepApart);
            afterTens = false;
            emit(std::vector<Piece>(digits.begin() + 1, digits.end()));
        } else if (!digits.empty()) {
            emit(digits);
        }
    };
    auto flush = [&] {
        // "one eight hundred five five five one two one two": a "hundred" inside a run of digit
        // words stands for two zeros of a telephone number. The run reaches the normaliser as
        // it was said when its digits make one; otherwise each part of it around the "hundred"
        // is a run of its own, and "hundred" the word it was.
        std::size_t digitCount = 0;
        bool hundred = false;
        for (const auto& t : run) {
            digitCount += t.hundred ? 2 : 1;
            hundred = hundred || t.hundred;
        }
        if (hundred && (digitCount == 7 || digitCount == 10 || digitCount == 11)) {
            for (const auto& t : run) out.push_back(t.asWritten);
        } else {
            std::vector<Piece> digits;
            for (const auto& t : run) {
                if (!t.hundred) {
                    digits.push_back(t);
                    continue;
                }
                flushDigits(digits);
                digits.clear();
                out.push_back(t.asWritten);
                afterTens = false;
                atSentenceStart = false;
            }
            flushDigits(digits);
        }
        run.clear();
    };
    auto note = [&](const Piece& p) {
        static const char* const tens[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
        afterTens = false;
        for (const char* t : tens) afterTens = afterTens || (p.core == t && p.trail.empty());
        const UnicodeString w = u(p.asWritten);
        const UChar last = w.isEmpty() ? 0 : w.charAt(w.length() - 1);
        atSentenceStart = last == '.' || last == '!' || last == '?';
    };
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string& piece = pieces[k];
        Piece p = examine(piece);
        if (!p.digit && p.core == "hundred" && p.trail.empty() && !run.empty() && run.back().trail.empty() &&
            k + 1 < pieces.size() && examine(pieces[k + 1]).digit) {
            p.hundred = true;
            run.push_back(std::move(p));
            continue;
        }
        if (p.digit) {
            if (!run.empty() && !run.back().trail.empty()) flush();
            bool ends = !p.trail.empty();
            run.push_back(std::move(p));
            if (ends) {
                const Piece last = run.back();
                flush();
                note(last);
            }
        } else {
            const bool empty = run.empty();
            if (!empty) {
                const Piece last = run.back();
                flush();
                note(last);
            }
            out.push_back(piece);
            if (!piece.empty()) note(p);
        }
    }
    flush();
    std::string joined;
    for (std::size_t k = 0; k < out.size(); ++k) joined += (k ? " " : "") + out[k];
    return joined;
}

std::string restoreOrdinals(std::string_view lineText) {
    const Patterns& p = patterns();
    const UnicodeString line = u(lineText);
    UnicodeString result = line;
    auto found = findAll(*p.ordinal, line);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        UnicodeString before = line.tempSubStringBetween(0, it->start);
        UnicodeString after = line.tempSubString(it->end);
        if (matches(*p.monthAfter, after) || matches(*p.monthBefore, before)) continue;
        int digit = it->group1.charAt(0) - '0';
        UnicodeString word = UnicodeString::fromUTF8(kOrdinalWords[digit - 1]);
        int32_t end = before.length();
        while (end > 0 && isBlank(before.char32At(before.moveIndex32(end, -1)))) end = before.moveIndex32(end, -1);
        UChar last = end > 0 ? before.charAt(end - 1) : 0;
        if (end == 0 || last == '.' || last == '!' || last == '?' || last == '\n') word.replace(0, 1, word.charAt(0) - 'a' + 'A');
        result.replace(it->start, it->end - it->start, word);
    }
    return utf8(result);
}

std::string restoreSmallNumbers(std::string_view lineText) {
    const UnicodeString line = u(lineText);
    UnicodeString result = line;
    auto found = findAll(*patterns().smallNumber, line);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        int digit = it->group1.charAt(0) - '0';
        result.replace(it->start, it->end - it->start, UnicodeString::fromUTF8(kSmallWords[digit]));
    }
    return utf8(result);
}

bool containsSpokenMark(std::string_view line) {
    return ostrel::TextNormalizer::shared().speaksClauseMark(line);
}

bool containsTitleBeforeName(std::string_view line) {
    // Most lines hold no title: a plain search for the words' common parts first.
    const bool any = line.find("octor") != std::string_view::npos || line.find("ister") != std::string_view::npos ||
                     line.find("isses") != std::string_view::npos || line.find("aint") != std::string_view::npos;
    return any && matches(*patterns().titleBeforeName, u(line));
}

std::string applyLine(std::string_view lineText) {
    const bool spokenMark = containsSpokenMark(lineText);
    const Patterns& p = patterns();
    if (!spokenMark && !containsNumberWord(lineText) && !containsTitleBeforeName(lineText))
        return restoreOrdinals(lineText);
    UnicodeString line = u(lineText);
    line = replaceAll(p.connectiveAnd, line);
    line = replaceAll(p.articleBeforeNumber, line);
    line = replaceAll(p.glueSecond, line);
    UnicodeString folded = line;
    folded.toLower(icu::Locale::getRoot());
    if (folded.indexOf(UnicodeString(u"point")) >= 0) line = replaceAll(p.pointNoun, line);
    if (folded.indexOf(UnicodeString(u"from")) >= 0) line = replaceAll(p.fromTo, line);
    std::string joined = joinDigitRuns(utf8(line));
    line = u(ostrel::TextNormalizer::shared().normalizeSentence(joined));
    line.findAndReplace(kGlue, " ");
    line = u(restoreOrdinals(utf8(line)));
    line.findAndReplace(kKeepApart + " ", " ");
    line.findAndReplace(kKeepApart, "");
    if (spokenMark) {
        line = replaceAll(p.markAfterWord, line);
        line = replaceAll(p.markBeforeWord, line);
    }
    for (const auto& r : p.tidy) line = replaceAll(r, line);
    line = u(restoreSmallNumbers(utf8(line)));
    capitaliseTitles(line);
    line = replaceAll(p.capitalI, line);
    return utf8(line);
}

std::string apply(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t p = text.find('\n', start);
        std::string_view line = text.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start);
        out += applyLine(line);
        if (p == std::string_view::npos) break;
        out += '\n';
        start = p + 1;
    }
    return out;
}

}  // namespace wendlow::Numbers
