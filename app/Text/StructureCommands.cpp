// Spoken layout commands and lists: "new paragraph", "bullet point", "step two", ordinals
// that form a list, lists announced in a sentence, and the tidy of the resulting layout.

#include "app/Text/Structure.hpp"

#include "app/Text/TextTools.hpp"

#include <unicode/uchar.h>

#include <cstdlib>
#include <optional>

namespace wendlow {

using namespace text;

namespace {

const Regex& newParagraph() {
    static const Regex r(R"((?i)[,:;]?\s*\b(?:(?:new|next)\s+paragraph|paragraph\s+break)\b[,.:;]?\s*)");
    return r;
}
const Regex& newLine() {
    static const Regex r(
        R"((?i)[,:;]?\s*(?<!\ba )(?<!\bthe )(?<!\bour )(?<!\bthis )(?<!\bthat )(?<!\bits )(?<!\byour )(?<!\btheir )\b(?:(?:new|next)\s+line|line\s+break)\b(?!\s+(?:of|up|is|was|for)\b)[,.:;]?\s*)");
    return r;
}
const Regex& bullet() {
    static const Regex r(
        R"((?i)[,:;]?\s*(?:\b(?:and\s+then|and|so|then|also|next|okay|ok)\b,?\s+)?(?<!\ba )(?<!\ban )(?<!\bthe )(?<!\bone )(?<!\beach )(?<!\bevery )\b(?:bullet\s+point|bullet|dash\s+point|(?:new|next)\s+item)\b(?!s\b)(?!\s+(?:points?|form|list)s?\b)[,.:;]?\s*)");
    return r;
}
const Regex& numbered() {
    static const Regex r(
        R"((?i)[,:;]?\s*(?:\b(?:and\s+then|and|so|then|also|next|okay|ok)\b,?\s+)?(?=number|point|step|item)(?<!(?:zero|one|two|three|four|five|six|seven|eight|nine|ten|[0-9])\s)\b(number|point|step|item)\s+(one|two|three|four|five|six|seven|eight|nine|ten|\d{1,2})\b[,.:;]?\s*)");
    return r;
}
const Regex& ordinal() {
    static const Regex r(
        R"((?i)(^|[.!?]\s+|\n)(first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth)(?:ly)?\b[,.:;]?\s*)");
    return r;
}
const Regex& ordinalAnywhere() {
    static const Regex r(
        R"((?i)[,:;]?\s*(?:\b(?:and\s+then|and|so|then|also|next|okay|ok)\b,?\s+)?(?:\bthe\s+)?\b(first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth)(?:ly)?\b(?!\s+(?:of\s+all|things\s+first|time|times|place|half|floor|class|name|round|draft|version|pass|edition|attempt|try|impression|impressions|priority|choice|option|aid|hand|light|gear|born|person|lady)\b)(?:\s+(?:thing|one|point|step|item|part|reason|task)\b)?(?:\s+(?:is|was|would\s+be)\b)?[,.:;]?\s*)");
    return r;
}
const Regex& countCue() {
    static const Regex r(
        R"((?i)\b(?:two|three|four|five|six|seven|eight|nine|ten|\d{1,2}|a\s+couple\s+of|a\s+few|these|the\s+following)\s+(?:things|items|points|reasons|steps|tasks|ideas|options|questions|features|bugs|issues|changes|notes|topics|goals|priorities|updates|requests|asks)\b)");
    return r;
}
const Regex& listCue() {
    static const Regex r(
        R"((?i)\b(?:list|lists|listed|to[- ]?do|todo|checklist|groceries|grocery|shopping|ingredients|things to (?:buy|get|do|pack|bring|remember)|stuff to (?:buy|get|do)|reminders?|items?|errands|essentials|packing)\b)");
    return r;
}
const Regex& closer() {
    static const Regex r(
        R"((?i)[,\s]*\b(?:(?:and\s+)?(?:that's|that\s+is|thats)\s+(?:all|it|everything|about\s+it)(?:\s+for\s+now)?|and\s+(?:so\s+on|more|stuff|things|such|the\s+like)|et\s*cetera|etc|I\s+(?:think|guess))\s*$)");
    return r;
}

const UStr bulletMarker(u"\n- ");

// Whether the case-folded text holds one of the words a pattern cannot match without.
// Checked first, so that long dictations without any command skip the pattern searches.
bool mentions(const UStr& folded, const std::vector<const char16_t*>& words) {
    for (const char16_t* w : words)
        if (folded.indexOf(UStr(w)) >= 0) return true;
    return false;
}

UStr folded(const UStr& s) {
    UStr f(s);
    f.foldCase();
    return f;
}

std::vector<Match> findIf(const Regex& r, const UStr& text, const std::vector<const char16_t*>& words) {
    if (!mentions(folded(text), words)) return {};
    return r.findAll(text);
}

const std::vector<const char16_t*> ordinalWords{u"first", u"second", u"third",   u"fourth", u"fifth",
                                                u"sixth", u"seventh", u"eighth", u"ninth",  u"tenth"};


bool isSentenceMark(UChar32 c) { return c == '.' || c == '!' || c == '?'; }

std::optional<std::vector<UStr>> series(const UStr& input, int minimum) {
    UStr s = trimBlank(input);
    while (!s.isEmpty() && isSentenceMark(lastCP(s))) s.truncate(s.length() - 1);
    // Marks that the closing phrase cannot take away end the search early.
    for (int32_t i = 0; i < s.length(); ++i) {
        const char16_t c = s.charAt(i);
        if (c == '.' || c == '!' || c == '?' || c == ';' || c == ':') return std::nullopt;
    }
    s = closer().replaceAll(s, UStr());
    for (int32_t i = 0; i < s.length(); ++i) {
        const char16_t c = s.charAt(i);
        if (c == '.' || c == '!' || c == '?' || c == ';' || c == ':' || c == '\n') return std::nullopt;
    }
    std::vector<UStr> parts;
    for (const auto& p : split(s, u',', true)) {
        UStr t = trimBlank(p);
        if (!t.isEmpty()) parts.push_back(t);
    }
    if (!parts.empty()) {
        std::vector<UStr> pieces;
        for (const auto& p : split(parts.back(), UStr(u" and "), true)) {
            UStr t = trimBlank(p);
            if (!t.isEmpty()) pieces.push_back(t);
        }
        if (pieces.size() == 2) {
            parts.pop_back();
            parts.push_back(pieces[0]);
            parts.push_back(pieces[1]);
        } else if (lower(parts.back()).startsWith(UStr(u"and "))) {
            parts.back().remove(0, 4);
        }
    }
    if (static_cast<int>(parts.size()) < minimum) return std::nullopt;
    for (auto& p : parts) {
        const int n = wordCount(p);
        if (n == 0 || n > 5) return std::nullopt;
        if (isLowerChar(firstChar(p))) p = capitalizeFirstChar(p);
    }
    return parts;
}

UStr renumber(const UStr& text, const std::vector<Match>& matches, int keepGroup) {
    if (matches.empty()) return text;
    UStr out(text);
    for (size_t k = matches.size(); k-- > 0;) {
        const Match& m = matches[k];
        UStr kept;
        if (keepGroup > 0 && m.has(keepGroup)) kept = trimBlank(m.group(text, keepGroup));
        UStr replacement = kept + UStr(u"\n") + UStr::fromUTF8(std::to_string(k + 1)) + UStr(u". ");
        out.replace(m.start, m.end - m.start, replacement);
    }
    return out;
}

int ordinalIndex(const UStr& word) {
    static const char16_t* names[] = {u"first", u"second", u"third", u"fourth", u"fifth",
                                      u"sixth", u"seventh", u"eighth", u"ninth", u"tenth"};
    const UStr w = lower(word);
    for (int i = 0; i < 10; ++i)
        if (w == UStr(names[i])) return i;
    return -1;
}

bool holdsNonWhite(const UStr& s) {
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        if (!isWhite(c)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

// The number of a numbered-item command ("two" or "2"); 0 when it is neither.
int itemNumber(const UStr& word) {
    static const char16_t* names[] = {u"one", u"two", u"three", u"four", u"five",
                                      u"six", u"seven", u"eight", u"nine", u"ten"};
    const UStr w = lower(word);
    for (int i = 0; i < 10; ++i)
        if (w == UStr(names[i])) return i + 1;
    return std::atoi(s8(w).c_str());
}

// "this point two", "the number one rule": after a determiner the keyword (group 1) is a
// noun, not a command.
std::vector<Match> commandsNotAfterADeterminer(const UStr& text, std::vector<Match> found) {
    static const std::vector<std::string> determiners{"this", "that", "the", "a",    "which", "what",
                                                      "any",  "each", "every", "some", "no",  "my",
                                                      "your", "our",  "their", "his",  "her", "its"};
    std::vector<Match> out;
    for (auto& m : found) {
        int32_t b = m.gstart(1);
        while (b > 0 && text.charAt(b - 1) == ' ') --b;
        int32_t a = b;
        while (a > 0 && u_isalpha(text.charAt(a - 1))) --a;
        const std::string before = s8(lower(UStr(text, a, b - a)));
        bool determiner = false;
        for (const auto& d : determiners) determiner = determiner || before == d;
        if (!determiner) out.push_back(std::move(m));
    }
    return out;
}

// Numbered-item commands form a list when their numbers rise from one command to the
// next and each is followed by an item.
bool listShape(const UStr& text, const std::vector<Match>& commands) {
    for (size_t i = 0; i < commands.size(); ++i) {
        if (i && itemNumber(commands[i].group(text, 2)) <= itemNumber(commands[i - 1].group(text, 2))) return false;
        const int32_t from = commands[i].end;
        const int32_t to = i + 1 < commands.size() ? commands[i + 1].start : text.length();
        if (!holdsNonWhite(UStr(text, from, std::max(0, to - from)))) return false;
    }
    return true;
}

std::optional<std::vector<Match>> ordinalRun(const UStr& text) {
    std::vector<Match> run;
    for (const auto& m : findIf(ordinalAnywhere(), text, ordinalWords)) {
        const int index = ordinalIndex(m.group(text, 1));
        if (index == static_cast<int>(run.size())) run.push_back(m);
        else if (index == 0) run = {m};
    }
    if (run.size() < 2) return std::nullopt;
    if (!countCue().test(UStr(text, 0, run[0].start)) && run.size() < 3) return std::nullopt;
    for (size_t i = 0; i < run.size(); ++i) {
        const int32_t from = run[i].end;
        const int32_t to = i + 1 < run.size() ? run[i + 1].start : text.length();
        if (!holdsNonWhite(UStr(text, from, std::max(0, to - from)))) return std::nullopt;
    }
    return run;
}

// The last piece of `head` split at sentence marks (empty pieces dropped), trimmed.
UStr leadSentence(const UStr& head) {
    int32_t end = head.length();
    while (end > 0) {
        int32_t i = end - 1;
        while (i >= 0 && !isSentenceMark(head.charAt(i))) --i;
        if (end - (i + 1) > 0) return trimBlank(UStr(head, i + 1, end - (i + 1)));
        end = i;
    }
    return UStr();
}

std::optional<UStr> list(const UStr& head, const UStr& rest, char16_t boundary) {
    const UStr lead = leadSentence(head);
    const int leadWords = wordCount(lead);
    if (leadWords < 1 || leadWords > 12) return std::nullopt;
    int minimum = 3;
    if (const auto cue = countCue().find(lead)) {
        static const Regex two(R"(^(two|2|a\s+couple)\b)");
        minimum = two.test(lower(cue->group(lead, 0))) ? 2 : 3;
    } else {
        if (boundary != u':' && !listCue().test(lead)) return std::nullopt;
        minimum = 3;
    }
    static const Regex sentenceEnd(R"([.!?](?=\s|$))");
    UStr itemsText = rest, after;
    if (const auto end = sentenceEnd.find(rest)) {
        itemsText = UStr(rest, 0, end->end);
        after = trimBlank(UStr(rest, end->end));
    }
    const auto items = series(itemsText, minimum);
    if (!items) return std::nullopt;
    UStr out = trimBlank(head);
    out += (boundary == u'?' || boundary == u'!') ? UStr(boundary) : UStr(u":");
    for (const auto& item : *items) out += bulletMarker + item;
    if (!after.isEmpty()) out += UStr(u"\n\n") + after;
    return out;
}

UStr tidy(const UStr& input) {
    static const Regex leading(R"(^\s*\n+)");
    static const Regex blankRuns(R"(\n{3,})");
    static const Regex spaceBeforeBreak(R"([ \t]+\n)");
    static const Regex numberedLine(R"(\n\d+\. )");
    static const Regex itemLine(R"(^(- |\d+\. )(.*)$)");
    static const Regex marker(R"(^(- |\d+\. ))");
    static const Regex sentenceEndBeforeMore(R"([.!?](?=\s+\S))");

    UStr text = leading.replaceAll(input, UStr());
    text = blankRuns.replaceAll(text, UStr(u"\n\n"));
    text = spaceBeforeBreak.replaceAll(text, UStr(u"\n"));
    if (!contains(text, bulletMarker) && !numberedLine.test(text)) return text;

    std::vector<UStr> lines = split(text, u'\n', true);
    struct Item {
        size_t line;
        UStr marker;
        UStr body;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < lines.size(); ++i)
        if (const auto m = itemLine.find(lines[i])) items.push_back({i, m->group(lines[i], 1), m->group(lines[i], 2)});
    if (items.empty()) return text;

    // A sentence spoken after the last item goes on a paragraph of its own.
    Item& last = items.back();
    if (last.line == lines.size() - 1) {
        const UStr& line = lines[last.line];
        const int32_t markerEnd = marker.find(line)->end;
        if (const auto m = sentenceEndBeforeMore.find(UStr(line, markerEnd))) {
            const int32_t cut = markerEnd + m->end;
            const UStr part(line, 0, cut);
            if (wordCount(part) <= 8) {
                const UStr restOfLine = trimBlank(UStr(line, cut));
                lines[last.line] = part;
                last.body = UStr(part, markerEnd);
                lines.push_back(UStr());
                lines.push_back(restOfLine);
            }
        }
    }

    bool shortItems = true;
    for (const auto& item : items) {
        if (wordCount(item.body) > 6) shortItems = false;
        for (int32_t i = 0; i + 1 < item.body.length(); ++i)
            if (isSentenceMark(item.body.charAt(i))) shortItems = false;
    }
    for (const auto& item : items) {
        UStr body = trimBlank(item.body);
        if (shortItems && body.endsWith(UStr(u"."))) body.truncate(body.length() - 1);
        if (isLowerChar(firstChar(body))) body = capitalizeFirstChar(body);
        lines[item.line] = item.marker + body;
    }

    if (items.front().line > 0) {
        UStr leadIn = trimBlank(lines[items.front().line - 1]);
        if (!leadIn.isEmpty() && wordCount(leadIn) <= 10) {
            if (leadIn.endsWith(UStr(u".")) || leadIn.endsWith(UStr(u","))) leadIn.truncate(leadIn.length() - 1);
            if (!leadIn.endsWith(UStr(u":")) && !leadIn.endsWith(UStr(u"?")) && !leadIn.endsWith(UStr(u"!")))
                leadIn += u':';
            lines[items.front().line - 1] = leadIn;
        }
    }
    return join(lines, UStr(u"\n"));
}

}  // namespace


std::string Structure::commands(const std::string& input) {
    UStr text = u(input);
    {
        const UStr f = folded(text);
        if (mentions(f, {u"paragraph"})) text = newParagraph().replaceAll(text, UStr(u"\n\n"));
        if (mentions(f, {u"line"})) text = newLine().replaceAll(text, UStr(u"\n"));
    }

    const auto bullets = findIf(bullet(), text, {u"bullet", u"dash", u"item"});
    if (bullets.size() >= 2) {
        text = bullet().replaceAll(text, bulletMarker);
    } else if (bullets.size() == 1) {
        const UStr head(text, 0, bullets[0].start);
        const UStr rest(text, bullets[0].end);
        if (const auto items = series(rest, 2)) {
            text = head;
            for (const auto& item : *items) text += bulletMarker + item;
        } else {
            const UStr h = trimBlank(head);
            const UChar32 last = lastCP(h);
            if (h.isEmpty() || last == '.' || last == '!' || last == '?' || last == ':' || last == '\n')
                text = head + bulletMarker + rest;
        }
    }

    const auto numbers = commandsNotAfterADeterminer(text, findIf(numbered(), text, {u"number", u"point", u"step", u"item"}));
    if (numbers.size() >= 2 && listShape(text, numbers)) {
        text = renumber(text, numbers, 0);
    } else if (!contains(text, bulletMarker)) {
        const auto ordinals = findIf(ordinal(), text, ordinalWords);
        if (ordinals.size() >= 3) text = renumber(text, ordinals, 1);
        else if (const auto run = ordinalRun(text)) text = renumber(text, *run, 0);
    }

    if (!contains(text, bulletMarker) && !contains(text, UStr(u"\n1. "))) {
        std::vector<UStr> paragraphs = split(text, UStr(u"\n\n"), true);
        for (auto& p : paragraphs) {
            if (contains(p, u'\n')) continue;
            for (int32_t i = 0; i < p.length(); ++i) {
                const char16_t c = p.charAt(i);
                if (c != ':' && c != ',' && c != '.' && c != '?' && c != '!') continue;
                if (const auto result = list(UStr(p, 0, i), UStr(p, i + 1), c)) {
                    p = *result;
                    break;
                }
            }
        }
        text = join(paragraphs, UStr(u"\n\n"));
    }
    return s8(tidy(text));
}

}  // namespace wendlow
