#include "app/Text/Vocabulary.hpp"

#include "app/Text/English.hpp"
#include "app/Text/TextTools.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace wendlow {

using namespace text;

namespace {

const std::unordered_set<std::string>& smallWords() {
    static const std::unordered_set<std::string> s{
        "the", "a",    "an",   "to", "of",   "in",   "on",  "at", "for", "with", "and", "or",
        "but", "is",   "it",   "my", "your", "our",  "his", "her", "this", "that", "so",  "as",
        "be",  "by",   "we",   "i",  "you",  "he",   "she", "they", "me", "us",   "no",  "not"};
    return s;
}

bool isNumberCP(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

bool isOpening(UChar32 c) { return c == '"' || c == '\'' || c == '(' || c == 0x201C || c == 0x2018 || c == '['; }
bool isClosing(UChar32 c) {
    switch (c) {
        case '"': case '\'': case ')': case ',': case '.': case '!': case '?': case ';': case ':':
        case 0x201D: case 0x2019: case ']': case 0x2026:
            return true;
        default:
            return false;
    }
}

bool hasNumber(const UStr& s) {
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        if (isNumberCP(c)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

bool simpleText(const UStr& s) {
    for (int32_t i = 0; i < s.length(); ++i)
        if (s.charAt(i) >= 0x0300 || s.charAt(i) == '\r') return false;
    return true;
}

template <class Seq>
int distance(const Seq& a, const Seq& b) {
    const size_t m = a.size(), n = b.size();
    if (m == 0) return static_cast<int>(n);
    if (n == 0) return static_cast<int>(m);
    std::vector<int> prev(n + 1), cur(n + 1);
    for (size_t j = 0; j <= n; ++j) prev[j] = static_cast<int>(j);
    for (size_t i = 1; i <= m; ++i) {
        cur[0] = static_cast<int>(i);
        for (size_t j = 1; j <= n; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            cur[j] = std::min({cur[j - 1] + 1, prev[j] + 1, prev[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) cur[j] = std::min(cur[j], prev[j - 1]);
        }
        std::swap(prev, cur);
    }
    return prev[n];
}

double similarityU(const UStr& a, const UStr& b) {
    if (simpleText(a) && simpleText(b)) {
        const std::u16string x(a.getBuffer(), a.length()), y(b.getBuffer(), b.length());
        const size_t longer = std::max(x.size(), y.size());
        if (longer == 0) return 1.0;
        return 1.0 - static_cast<double>(distance(x, y)) / static_cast<double>(longer);
    }
    const auto x = graphemes(a), y = graphemes(b);
    const size_t longer = std::max(x.size(), y.size());
    if (longer == 0) return 1.0;
    return 1.0 - static_cast<double>(distance(x, y)) / static_cast<double>(longer);
}

UStr phoneticU(const UStr& input) {
    const UStr low = lower(input);
    std::u32string cps;
    for (int32_t i = 0; i < low.length();) {
        const UChar32 c = low.char32At(i);
        i += U16_LENGTH(c);
        const int8_t type = u_charType(c);
        const uint32_t mask = U_MASK(type);
        if ((mask & (U_GC_L_MASK | U_GC_M_MASK)) || type == U_DECIMAL_DIGIT_NUMBER) cps.push_back(c);
    }
    UStr out;
    UChar32 last = -1;
    auto emit = [&](UChar32 c) {
        if (c != last) {
            out.append(c);
            last = c;
        }
    };
    for (size_t i = 0; i < cps.size();) {
        const UChar32 c = cps[i];
        const UChar32 next = i + 1 < cps.size() ? cps[i + 1] : 0;
        switch (c) {
            case 'c':
                if (next == 'h') { emit('x'); i += 2; }
                else if (next == 'k') { emit('k'); i += 2; }
                else { emit('k'); i += 1; }
                break;
            case 'e':
                if (next == 'a' || next == 'e') { emit('i'); i += 2; }
                else { emit('e'); i += 1; }
                break;
            case 'g':
                if (next == 'h') i += 2;
                else { emit('g'); i += 1; }
                break;
            case 'o':
                if (next == 'o') { emit('u'); i += 2; }
                else { emit('o'); i += 1; }
                break;
            case 'p':
                if (next == 'h') { emit('f'); i += 2; }
                else { emit('p'); i += 1; }
                break;
            case 'q':
                emit('k');
                i += next == 'u' ? 2 : 1;
                break;
            case 's':
                if (next == 'h') { emit('x'); i += 2; }
                else { emit('s'); i += 1; }
                break;
            case 'w': emit('v'); i += 1; break;
            case 'y': emit('i'); i += 1; break;
            case 'z': emit('s'); i += 1; break;
            default: emit(c); i += 1; break;
        }
    }
    if (length(out) >= 4 && out.endsWith(UStr(u"e"))) out.truncate(out.length() - 1);
    return out;
}

UStr skeletonU(const UStr& phon) {
    UStr out;
    if (simpleText(phon)) {
        char16_t last = 0;
        for (int32_t i = 0; i < phon.length(); ++i) {
            const char16_t c = phon.charAt(i);
            if (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || (c == last && !out.isEmpty())) continue;
            out.append(c);
            last = c;
        }
        return out;
    }
    UStr last;
    for (const auto& ch : graphemes(phon)) {
        if (ch == UStr(u"a") || ch == UStr(u"e") || ch == UStr(u"i") || ch == UStr(u"o") || ch == UStr(u"u")) continue;
        if (ch == last) continue;
        out += ch;
        last = ch;
    }
    return out;
}

bool matchesU(const UStr& c, const UStr& k, const UStr& s) {
    if (c.isEmpty() || k.isEmpty()) return false;
    // Equal first characters begin with the same code unit: most pairs end here.
    if (c.charAt(0) != k.charAt(0)) return false;
    const bool simple = simpleText(c) && simpleText(k);
    if (simple ? c.charAt(0) != k.charAt(0) : firstChar(c) != firstChar(k)) return false;
    const int32_t lc = simple ? c.length() : length(c), lk = simple ? k.length() : length(k);
    const double ratio = static_cast<double>(lc) / static_cast<double>(lk);
    if (!(ratio > 0.6 && ratio < 1.5)) return false;
    if (c == k) return true;
    const double sim = similarityU(c, k);
    const double t = lk <= 4 ? 0.9 : (lk <= 7 ? 0.78 : 0.7);
    if ((c.startsWith(k) || k.startsWith(c)) && std::min(lc, lk) < 6) return false;
    if (sim >= t) return true;
    if (length(s) < 3) return false;
    if (sim < 0.55) return false;
    const UStr cs = skeletonU(c);
    if (std::max(length(cs), length(s)) == 0) return true;
    return similarityU(cs, s) >= 0.85;
}

// The digits and symbols of a word, in order: what no sound-alike may add, drop or change.
// Apostrophes and periods are left to the spelling and address rules.
UStr marksU(const UStr& s) {
    UStr out;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        i += U16_LENGTH(c);
        if (isLetter(c) || u_isUWhiteSpace(c) || c == '-' || c == '\'' || c == 0x2019 || c == '.') continue;
        out.append(c);
    }
    return out;
}

bool hasLetter(const UStr& s) {
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        if (isLetter(c)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

UStr keyU(const UStr& s) {
    UStr out;
    for (int32_t i = 0; i < s.length(); ++i)
        if (s.charAt(i) != ' ' && s.charAt(i) != '-') out.append(s.charAt(i));
    return out;
}

UStr lettersU(const UStr& s) {
    UStr out;
    // Lower-casing can add a combining mark ("\u0130" gives "i\u0307"), so the plain path is
    // chosen on the lower-cased text.
    const UStr l = lower(s);
    if (simpleText(l)) {
        for (int32_t i = 0; i < l.length(); ++i) {
            const char16_t c = l.charAt(i);
            if (isLetter(c) || isNumberCP(c)) out.append(c);
        }
        return out;
    }
    for (const auto& ch : graphemes(l)) {
        const UChar32 c = ch.char32At(0);
        if (isLetter(c) || isNumberCP(c)) out += ch;
    }
    return out;
}

bool asciiOnly(const UStr& s) {
    for (int32_t i = 0; i < s.length(); ++i)
        if (s.charAt(i) >= 0x80) return false;
    return true;
}

bool equalIgnoringCase(const UStr& a, const UStr& b) {
    if (asciiOnly(a) && asciiOnly(b)) {
        if (a.length() != b.length()) return false;
        for (int32_t i = 0; i < a.length(); ++i) {
            char16_t x = a.charAt(i), y = b.charAt(i);
            if (x >= 'A' && x <= 'Z') x += 32;
            if (y >= 'A' && y <= 'Z') y += 32;
            if (x != y) return false;
        }
        return true;
    }
    return a.caseCompare(b, U_FOLD_CASE_DEFAULT) == 0;
}

bool isUpperCh(const UStr& ch) { return isUpperChar(ch); }

// Work of one call: phonetic keys and word checks of repeated windows are computed once.
struct Memo {
    std::unordered_map<std::u16string, UStr> phon;
    std::unordered_map<std::u16string, bool> english;

    const UStr& phonetic(const UStr& s) {
        std::u16string k(s.getBuffer(), s.length());
        auto it = phon.find(k);
        if (it == phon.end()) it = phon.emplace(std::move(k), phoneticU(s)).first;
        return it->second;
    }
    // A term key with v written as b, and its skeleton.
    std::unordered_map<std::u16string, std::pair<UStr, UStr>> bKeys;
    const std::pair<UStr, UStr>& bKey(const UStr& k) {
        std::u16string key(k.getBuffer(), k.length());
        auto it = bKeys.find(key);
        if (it == bKeys.end()) {
            UStr kp = k;
            kp.findAndReplace(UStr(u"v"), UStr(u"b"));
            UStr skel = skeletonU(kp);
            it = bKeys.emplace(std::move(key), std::make_pair(std::move(kp), std::move(skel))).first;
        }
        return it->second;
    }
    bool isWord(const UStr& s) {
        std::u16string k(s.getBuffer(), s.length());
        auto it = english.find(k);
        if (it == english.end()) it = english.emplace(std::move(k), English::isWord(s8(s))).first;
        return it->second;
    }
};

// What the loose match needs of a word, whatever the term.
struct LooseInfo {
    bool eligible = false;  // two characters or more, and no English word
    bool acronym = false;   // 2 to 5 letters, all upper-case
    UStr acronymLower;
    UStr acronymSkel;
    UStr wp;  // the phonetic key with v written as b
    bool wpChanged = false;
};

LooseInfo looseInfo(const UStr& w, Memo& memo) {
    LooseInfo info;
    const auto chars = graphemes(w);
    if (chars.size() < 2 || memo.isWord(w)) return info;
    info.eligible = true;
    UStr l;
    bool allUpper = true;
    for (const auto& ch : chars) {
        if (isLetter(ch.char32At(0))) l += ch;
        if (allUpper && !isUpperCh(ch)) allUpper = false;
    }
    if (length(l) == static_cast<int32_t>(chars.size()) && chars.size() <= 5 && allUpper) {
        info.acronym = true;
        info.acronymLower = lower(l);
        info.acronymSkel = skeletonU(info.acronymLower);
    }
    const UStr& wp0 = memo.phonetic(w);
    info.wp = wp0;
    info.wp.findAndReplace(UStr(u"v"), UStr(u"b"));
    info.wpChanged = info.wp != wp0;
    return info;
}

bool looseWith(const LooseInfo& info, const UStr& k, const UStr& s, Memo& memo) {
    if (!info.eligible) return false;
    if (info.acronym && length(s) >= 2 && info.acronymSkel == s) {
        const UStr& ll = info.acronymLower;
        for (int32_t i = 0; i < ll.length(); ++i) {
            const char16_t c = ll.charAt(i);
            if ((c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u') && k.indexOf(c) >= 0) return true;
        }
    }
    // The key with v written as b starts with the same code unit, or with b for a v; a
    // word that starts otherwise matches no form of it.
    if (k.isEmpty() || info.wp.isEmpty() || info.wp.charAt(0) != (k.charAt(0) == u'v' ? u'b' : k.charAt(0)))
        return false;
    const auto& [kp, kpSkel] = memo.bKey(k);
    if (!info.wpChanged && kp == k) return false;
    return matchesU(info.wp, kp, kpSkel);
}

bool looseMatchU(const UStr& w, const UStr& k, const UStr& s, Memo& memo) {
    return looseWith(looseInfo(w, memo), k, s, memo);
}

struct WordU {
    UStr lead, core, trail;
    // Derived from the fields above, kept for the window loop.
    bool small = false;
    bool number = false;
    bool trailDot = false;
};

WordU derive(WordU w) {
    w.small = smallWords().count(s8(lower(w.core))) > 0;
    w.number = hasNumber(w.core);
    w.trailDot = w.trail.startsWith(UStr(u"."));
    return w;
}

WordU stripU(const UStr& piece) {
    WordU w;
    int32_t a = 0, b = piece.length();
    while (a < b && isOpening(piece.char32At(a))) a += U16_LENGTH(piece.char32At(a));
    while (b > a && isClosing(piece.char32At(piece.moveIndex32(b, -1)))) b = piece.moveIndex32(b, -1);
    w.lead = UStr(piece, 0, a);
    w.core = UStr(piece, a, b - a);
    w.trail = UStr(piece, b);
    return derive(std::move(w));
}

std::vector<WordU> tokenizeU(const UStr& line) {
    std::vector<WordU> out;
    for (const auto& piece : words(line)) out.push_back(stripU(piece));
    return out;
}

bool addressAlignsU(const std::vector<WordU>& words, size_t start, size_t n, const UStr& term, Memo& memo) {
    const int32_t dot = term.lastIndexOf(u'.');
    if (dot < 0) return true;
    const UStr head(term, 0, dot);
    const UStr tail = lower(UStr(term, dot + 1));
    UStr windowText;
    if (n == 1) {
        windowText = words[start].core;
    } else {
        for (size_t i = start; i < start + n; ++i) {
            windowText += words[i].core;
            if (words[i].trail.startsWith(UStr(u"."))) windowText += u'.';
        }
    }
    const int32_t wdot = windowText.lastIndexOf(u'.');
    if (wdot < 0) return false;
    const UStr whead(windowText, 0, wdot);
    const UStr wtail = lower(UStr(windowText, wdot + 1));
    if (wtail != tail) return false;
    if (equalIgnoringCase(whead, head)) return true;
    const UStr termPhon = memo.phonetic(keyU(head));
    return matchesU(memo.phonetic(keyU(whead)), termPhon, skeletonU(termPhon));
}

UStr numberWords(int v) {
    static const char16_t* ones[] = {u"zero",    u"one",     u"two",       u"three",    u"four",
                                     u"five",    u"six",     u"seven",     u"eight",    u"nine",
                                     u"ten",     u"eleven",  u"twelve",    u"thirteen", u"fourteen",
                                     u"fifteen", u"sixteen", u"seventeen", u"eighteen", u"nineteen"};
    static const char16_t* tens[] = {u"", u"", u"twenty", u"thirty", u"forty", u"fifty", u"sixty", u"seventy",
                                     u"eighty", u"ninety"};
    if (v < 20) return UStr(ones[v]);
    if (v < 100) return UStr(tens[v / 10]) + (v % 10 ? UStr(ones[v % 10]) : UStr());
    return UStr(ones[v / 100]) + UStr(u"hundred") + (v % 100 ? numberWords(v % 100) : UStr());
}

UStr spellDigitsU(const UStr& s) {
    UStr out, run;
    auto flush = [&] {
        if (run.isEmpty()) return;
        bool ascii = true;
        long value = 0;
        for (int32_t i = 0; i < run.length() && ascii; ++i) {
            const char16_t c = run.charAt(i);
            if (c < '0' || c > '9') ascii = false;
            else value = std::min<long>(value * 10 + (c - '0'), 100000);
        }
        out += (ascii && value < 1000) ? numberWords(static_cast<int>(value)) : run;
        run.remove();
    };
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        i += U16_LENGTH(c);
        if (isNumberCP(c)) {
            run.append(c);
        } else {
            flush();
            out.append(c);
        }
    }
    flush();
    return out;
}

// What one window of words gives, the same for every term until a replacement changes the line.
struct Window {
    bool ready = false;
    UStr joined;
    bool number = false, innerDot = false, small = false;
    std::optional<UStr> spelled;
    std::optional<bool> dot[2];         // whether joined, spelled holds a '.'
    std::optional<UStr> letters[2];     // of joined, of spelled
    const UStr* phon[2] = {nullptr, nullptr};
    std::optional<LooseInfo> loose[2];
};

UStr applyLine(const std::vector<UStr>& terms, const UStr& line, Memo& memo) {
    std::vector<WordU> ws = tokenizeU(line);
    std::vector<std::vector<Window>> cache(ws.size());
    size_t maxWindow = 2;
    for (const auto& term : terms) maxWindow = std::max(maxWindow, words(term).size() + 1);
    auto window = [&](size_t start, size_t n) -> Window& {
        auto& row = cache[start];
        if (row.size() < n) row.resize(n);
        Window& w = row[n - 1];
        if (!w.ready) {
            for (size_t i = start; i < start + n; ++i) {
                w.joined += ws[i].core;
                w.number = w.number || ws[i].number;
                w.small = w.small || ws[i].small;
                if (i + 1 < start + n && ws[i].trailDot) w.innerDot = true;
            }
            w.ready = true;
        }
        return w;
    };
    for (const auto& term : terms) {
        // A term of digits and symbols only sounds like nothing: it never replaces a word.
        if (term.isEmpty() || !hasLetter(term)) continue;
        const UStr norm = keyU(term);
        const UStr normMarks = marksU(norm);
        const UStr keyPhon = memo.phonetic(norm);
        const UStr keySkel = skeletonU(keyPhon);
        const size_t termWords = std::max<size_t>(1, words(term).size());
        const bool hasDot = contains(term, u'.');
        const bool hasDigit = hasNumber(term);
        const UStr normLetters = lettersU(norm);
        if (ws.empty()) continue;
        for (size_t start = 0; start < ws.size(); ++start) {
            const size_t maxN = std::min(termWords + 1, ws.size() - start);
            for (size_t n = 1; n <= maxN; ++n) {
                Window& w = window(start, n);
                const UStr& joined = w.joined;
                const int form = (!hasDigit && w.number) ? 1 : 0;
                if (form == 1 && !w.spelled) w.spelled = spellDigitsU(joined);
                const UStr& candidate = form == 1 ? *w.spelled : joined;
                if (candidate.isEmpty()) continue;
                if (!w.dot[form]) w.dot[form] = contains(candidate, u'.');
                const bool carriesDot = w.innerDot || *w.dot[form];
                if (carriesDot ? (!hasDot || !addressAlignsU(ws, start, n, term, memo)) : hasDot) continue;
                if (n >= 2 && w.small) {
                    if (!w.letters[form]) w.letters[form] = lettersU(candidate);
                    if (*w.letters[form] != normLetters) continue;
                }
                bool replaced = false;
                auto replace = [&] {
                    WordU merged = derive({ws[start].lead, term, ws[start + n - 1].trail});
                    ws.erase(ws.begin() + static_cast<long>(start), ws.begin() + static_cast<long>(start + n));
                    ws.insert(ws.begin() + static_cast<long>(start), merged);
                    replaced = true;
                };
                if (equalIgnoringCase(candidate, norm)) {
                    if (!(n == 1 && candidate == term)) replace();
                } else {
                    // "term123" is no "term199": a sound-alike keeps the term's digits and symbols.
                    if (marksU(candidate) != normMarks) continue;
                    if (!w.phon[form]) w.phon[form] = &memo.phonetic(candidate);
                    const UStr& candPhon = *w.phon[form];
                    if (form == 1 && candPhon != keyPhon) continue;
                    // A single ordinary English word is what the user said, not a
                    // mishearing of a term that merely sounds like it ("cat" is no "Kate").
                    if (matchesU(candPhon, keyPhon, keySkel)) {
                        if (n == 1 && memo.isWord(candidate)) continue;
                        replace();
                    }
                    else if (n == 1 && !hasDot && [&] {
                                 if (!w.loose[form]) w.loose[form] = looseInfo(candidate, memo);
                                 return looseWith(*w.loose[form], keyPhon, keySkel, memo);
                             }())
                        replace();
                    else continue;
                }
                if (replaced) {
                    // Only windows that reached into the replaced words change; later ones move.
                    cache.erase(cache.begin() + static_cast<long>(start), cache.begin() + static_cast<long>(start + n));
                    cache.insert(cache.begin() + static_cast<long>(start), std::vector<Window>{});
                    for (size_t i = start > maxWindow ? start - maxWindow : 0; i < start; ++i) cache[i].clear();
                }
                break;
            }
        }
    }

    for (const auto& term : terms) {
        if (!contains(term, u' ') || contains(term, u'.')) continue;
        for (const auto& part : words(term)) {
            if (length(part) < 5 || memo.isWord(part)) continue;
            const UStr partPhon = phoneticU(part);
            const UStr partSkel = skeletonU(partPhon);
            for (auto& w : ws) {
                const UStr& core = w.core;
                if (core.isEmpty() || contains(core, u' ') || length(core) < 4 || equalIgnoringCase(core, part)) continue;
                if (!isUpperChar(firstChar(core)) || memo.isWord(core)) continue;
                if (matchesU(memo.phonetic(core), partPhon, partSkel) || looseMatchU(core, partPhon, partSkel, memo))
                    w = derive({w.lead, part, w.trail});
            }
        }
    }

    UStr out;
    for (size_t i = 0; i < ws.size(); ++i) {
        if (i) out += u' ';
        out += ws[i].lead;
        out += ws[i].core;
        out += ws[i].trail;
    }
    return out;
}

}  // namespace

std::string Vocabulary::phonetic(const std::string& s) { return s8(phoneticU(u(s))); }
std::string Vocabulary::skeleton(const std::string& phon) { return s8(skeletonU(u(phon))); }
bool Vocabulary::matches(const std::string& c, const std::string& k, const std::string& s) {
    return matchesU(u(c), u(k), u(s));
}
int Vocabulary::levenshtein(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return distance(a, b);
}
double Vocabulary::similarity(const std::string& a, const std::string& b) { return similarityU(u(a), u(b)); }
std::string Vocabulary::spellDigits(const std::string& s) { return s8(spellDigitsU(u(s))); }
std::string Vocabulary::letters(const std::string& s) { return s8(lettersU(u(s))); }
std::string Vocabulary::key(const std::string& s) { return s8(keyU(u(s))); }

Vocabulary::Word Vocabulary::strip(const std::string& piece) {
    const WordU w = stripU(u(piece));
    return {s8(w.lead), s8(w.core), s8(w.trail)};
}

std::vector<Vocabulary::Word> Vocabulary::tokenize(const std::string& line) {
    std::vector<Word> out;
    for (const auto& w : tokenizeU(u(line))) out.push_back({s8(w.lead), s8(w.core), s8(w.trail)});
    return out;
}

Vocabulary::Word Vocabulary::merge(const std::string& term, const std::vector<Word>& window) {
    if (window.empty()) return {"", term, ""};
    return {window.front().lead, term, window.back().trail};
}

bool Vocabulary::addressAligns(const std::vector<Word>& window, const std::string& term) {
    std::vector<WordU> ws;
    for (const auto& w : window) ws.push_back(derive({u(w.lead), u(w.core), u(w.trail)}));
    Memo memo;
    return addressAlignsU(ws, 0, ws.size(), u(term), memo);
}

bool Vocabulary::looseMatch(const std::string& word, const std::string& keyPhon, const std::string& keySkel) {
    Memo memo;
    return looseMatchU(u(word), u(keyPhon), u(keySkel), memo);
}

namespace {

// The terms with every repeat of an earlier one (apart from case, spaces and hyphens) left out;
// the repeats go to `variants` when it is given.
std::vector<UStr> distinctTerms(const std::vector<std::string>& terms, std::vector<Vocabulary::CaseVariant>* variants) {
    std::vector<UStr> kept;
    kept.reserve(terms.size());
    std::vector<UStr> folded;
    for (const auto& t : terms) {
        const UStr term = u(t);
        const UStr key = lower(keyU(term));
        const auto same = std::find(folded.begin(), folded.end(), key);
        if (same != folded.end()) {
            if (variants) variants->push_back({t, s8(kept[static_cast<std::size_t>(same - folded.begin())])});
            continue;
        }
        folded.push_back(key);
        kept.push_back(term);
    }
    return kept;
}

}  // namespace

std::vector<Vocabulary::CaseVariant> Vocabulary::caseVariants(const std::vector<std::string>& terms) {
    std::vector<CaseVariant> variants;
    distinctTerms(terms, &variants);
    return variants;
}

std::string Vocabulary::apply(const std::vector<std::string>& terms, const std::string& text) {
    if (terms.empty() || text.empty()) return text;
    // Terms that differ only in case are one entry: the first one listed.
    const std::vector<UStr> uterms = distinctTerms(terms, nullptr);
    Memo memo;
    std::vector<UStr> lines = split(u(text), u'\n', true);
    for (auto& line : lines) line = applyLine(uterms, line, memo);
    return s8(join(lines, UStr(u"\n")));
}

}  // namespace wendlow
