#include "app/Text/Grammar.hpp"

#include "app/Text/TextTools.hpp"

#include <algorithm>
#include <unordered_set>

namespace wendlow {

using namespace text;

namespace {

using Set = std::unordered_set<std::string>;

const Set& abbreviations() {
    static const Set s{"etc", "vs", "mr", "mrs", "ms", "dr", "st", "approx", "e.g", "i.e", "fig"};
    return s;
}
const Set& pronouns() {
    static const Set s{"i", "you", "we", "they", "he", "she", "it", "u", "y'all", "ya"};
    return s;
}
const Set& subjects() {
    static const Set s = [] {
        Set v = pronouns();
        for (const char* w : {"this",     "that",     "these",      "those",    "there",     "anyone",   "anybody",
                              "someone",  "somebody", "everyone",   "everybody", "everything", "anything", "something",
                              "nothing",  "your",     "my",         "our",      "their",     "his",      "her",
                              "its",      "the",      "a",          "an",       "people",    "guys",     "all",
                              "any",      "some",     "any1"})
            v.insert(w);
        return v;
    }();
    return s;
}
const Set& copulas() {
    static const Set s{"is", "are", "was", "were", "isn't", "aren't", "wasn't", "weren't"};
    return s;
}
const Set& modals() {
    static const Set s{"can",     "could",    "would",     "should", "shall", "will",  "must",
                       "can't",   "couldn't", "wouldn't",  "shouldn't", "won't", "cannot"};
    return s;
}
const Set& auxiliaries() {
    static const Set s = [] {
        Set v = copulas();
        for (const auto& m : modals()) v.insert(m);
        for (const char* w : {"do", "does", "did", "don't", "doesn't", "didn't", "have", "has", "had", "haven't",
                              "hasn't", "hadn't", "may", "might", "am"})
            v.insert(w);
        return v;
    }();
    return s;
}
const Set& whWords() {
    static const Set s{"what", "why", "how", "where", "when", "who", "which", "whose", "whom"};
    return s;
}
const Set& openers() {
    static const Set s{"so",       "and",     "also",   "okay",     "ok",     "alright",   "hey",       "hi",
                       "hello",    "yo",      "well",   "oh",       "actually", "anyway",  "anyways",   "but",
                       "um",       "uh",      "like",   "wait",     "then",   "now",       "plus",      "yeah",
                       "yes",      "no",      "right",  "sorry",    "quick",  "question",  "btw",       "honestly",
                       "seriously", "basically", "listen", "look",  "guys",   "dude",      "bro",       "man",
                       "please",   "or"};
    return s;
}
const Set& notVerbs() {
    static const Set s{"already", "yesterday", "today", "earlier", "before", "again", "too", "twice",
                       "once",    "last",      "just",  "as",      "for",    "with",  "in",  "on",
                       "at",      "and",       "but",   "so",      "myself", "ourselves"};
    return s;
}
const Set& singleWordQuestions() {
    static const Set s{"why", "how", "what"};
    return s;
}
const Set& whContractions() {
    static const Set s{"what's", "where's", "how's",  "who's",   "when's",   "why's",   "what're",
                       "who're", "how'd",   "what'd", "where'd", "why'd",    "who'd",   "what've",
                       "what'll", "who'll", "where'll", "how'll", "when'll"};
    return s;
}
const Set& pastVerbs() {
    static const Set s{"said", "made", "took", "got", "went", "broke", "wrote", "came", "knew", "told", "did", "ate"};
    return s;
}
const Set& degreeWords() {
    static const Set s{"much", "many", "long", "often", "far", "big",  "old",  "soon",   "late",
                       "early", "fast", "good", "bad",  "well", "hard", "else", "exactly"};
    return s;
}
const Set& anyNouns() {
    static const Set s{"idea",     "ideas",  "update", "updates", "news",  "thoughts",  "chance",
                       "luck",     "word",   "feedback", "questions", "plans", "clue", "reason"};
    return s;
}
const Set& statementVerbs() {
    static const Set s{"was", "were", "think", "thought", "just", "wanted", "want",
                       "have", "had", "am",    "need",    "guess", "mean",  "feel"};
    return s;
}
const std::vector<std::string>& compounds() {
    static const std::vector<std::string> v{
        "state of the art", "end to end",    "up to date",   "out of the box", "day to day",   "peer to peer",
        "face to face",     "step by step",  "side by side", "back to back",   "easy to use",  "nice to have",
        "off the shelf",    "word of mouth", "one time",     "real time",      "long term",    "short term",
        "open source",      "built in",      "full time",    "part time",      "last minute",  "high quality",
        "low quality",      "high level",    "low level",    "first class",    "world class",  "well known",
        "well designed",    "fine tuned",    "hands free",   "one click",      "long running", "open ended",
        "third party",      "first party",   "on device",    "top notch",      "cutting edge", "next gen",
        "full stack",       "front end",     "back end",     "real world",     "long form",    "short form",
        "user facing",      "customer facing", "data driven", "AI powered",    "privacy first", "offline first",
        "mobile first",     "high end",      "low end",      "follow up",      "check in",     "add on",
        "pop up",           "drop down",     "opt in",       "opt out",        "sign in",      "run through",
        "mock up",          "write up",      "must have"};
    return v;
}
const Set& verbPairs() {
    static const Set s{"must have", "follow up", "check in", "add on",      "pop up",  "drop down",
                       "opt in",    "opt out",   "sign in",  "run through", "mock up", "write up"};
    return s;
}
const Set& determiners() {
    static const Set s{"a",   "an",  "the", "this", "that", "our",   "your",    "my",
                       "their", "his", "her", "its", "quick", "another", "one", "product"};
    return s;
}
const Set& oneTimeDeterminers() {
    static const Set s{"a", "the", "this", "that", "your", "our"};
    return s;
}
const Set& notNouns() {
    static const Set s{"is",     "are",     "was",     "were",   "be",     "been",     "and",      "or",
                       "but",    "to",      "of",      "in",     "on",     "at",       "for",      "with",
                       "by",     "the",     "a",       "an",     "it",     "that",     "this",     "only",
                       "again",  "now",     "today",   "too",    "so",     "if",       "then",     "as",
                       "than",   "from",    "i",       "we",     "you",    "they",     "he",       "she",
                       "basis",  "please",  "right",   "yet",    "anyway", "though",   "about",    "because",
                       "when",   "while",   "since",   "until",  "can",    "will",     "would",    "should",
                       "could",  "do",      "does",    "did",    "has",    "have",     "had",      "not",
                       "just",   "very",    "really",  "all",    "my",     "your",     "our",      "his",
                       "her",    "their",   "its",     "before", "after",  "ago",      "here",     "there",
                       "actually", "basically", "instead", "first", "maybe", "max",    "total",    "later",
                       "enough", "overall"};
    return s;
}
const Set& timeWords() {
    static const Set s{"ago", "later", "long", "old", "away", "early", "late", "left", "each", "per", "ahead", "behind"};
    return s;
}

struct Token {
    std::string word;
    bool capital = false;
    bool comma = false;
};

bool isTokenTrim(UChar32 c) {
    switch (c) {
        case '"': case 0x201C: case 0x201D: case 0x2018: case '\'': case '(': case ')': case '[': case ']':
        case ',': case ';': case ':': case 0x2014: case '-': case 0x2026:
            return true;
        default:
            return false;
    }
}

Token makeToken(const UStr& piece) {
    Token t;
    UStr w = replaceText(lower(piece), UStr(u"\u2019"), UStr(u"'"));
    int32_t a = 0, b = w.length();
    while (a < b && isTokenTrim(w.char32At(a))) a += U16_LENGTH(w.char32At(a));
    while (b > a && isTokenTrim(w.char32At(w.moveIndex32(b, -1)))) b = w.moveIndex32(b, -1);
    t.word = s8(UStr(w, a, b - a));
    for (int32_t i = 0; i < piece.length();) {
        const UChar32 c = piece.char32At(i);
        if (isLetter(c)) {
            t.capital = isUpperChar(UStr(c));
            break;
        }
        i += U16_LENGTH(c);
    }
    t.comma = piece.endsWith(UStr(u","));
    return t;
}

bool in(const Set& s, const std::string& w) { return s.count(w) > 0; }

bool endsWithStr(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool questionWordRules(const std::vector<Token>& rest, const std::string& first, const std::string& second) {
    if ((second == "about" || second == "come") && (first == "how" || first == "what")) return true;
    if (first == "what" && second == "if") return true;
    if (first == "why" && second == "not") return true;
    if (in(auxiliaries(), second)) return true;
    if (in(pronouns(), second)) return false;
    if (first == "what" || first == "which" || first == "whose" || first == "how") {
        if (first == "how" && !in(degreeWords(), second)) return false;
        const size_t limit = std::min<size_t>(rest.size(), 6);
        for (size_t a = 2; a < limit; ++a) {
            if (!in(auxiliaries(), rest[a].word)) continue;
            if (first == "how" && (second == "many" || second == "much")) return true;
            return a + 1 < limit && in(subjects(), rest[a + 1].word);
        }
        return false;
    }
    if (first == "who") {
        if (!(endsWithStr(second, "s") || endsWithStr(second, "ed") || in(pastVerbs(), second))) return false;
        if (rest.size() >= 9) return false;
        if (rest.size() < 3) return true;
        for (size_t i = 2; i < rest.size(); ++i) {
            const auto& w = rest[i].word;
            if (w == "is" || w == "was" || w == "are" || w == "were") return false;
        }
        return true;
    }
    return false;
}

}  // namespace

bool Grammar::isAbbreviation(const std::string& text) {
    const auto pieces = words(u(text));
    if (pieces.empty()) return false;
    const UStr last = lower(pieces.back());
    if (abbreviations().count(s8(last))) return true;
    static const Regex form(R"(^([a-z]\.)+[a-z]$)");
    return form.test(last);
}

bool Grammar::isQuestion(const std::string& sentence) {
    const UStr s = u(sentence);
    std::vector<Token> tokens;
    for (const auto& piece : words(s)) {
        Token t = makeToken(piece);
        if (!t.word.empty()) tokens.push_back(std::move(t));
    }
    if (tokens.size() < 2) return false;

    static const Regex tag(
        R"(,\s*(right|isn't it|aren't (you|they|we)|don't (you|they|we)|doesn't it|didn't (you|we|they|it|he|she)|won't (you|it|they)|can't (you|we)|wasn't it|weren't (you|they)|shouldn't (we|i)|wouldn't (you|it)|huh)\s*$)");
    static const Regex statementOpener(
        R"(^\s*(i wonder|i was wondering|i'm wondering|let me know|tell me|not sure|no idea|i don't know|i dunno|guess)\b)");
    static const Regex embedded(R"(\b(is|was) (what|why|how|where|when|the reason|beyond me|unclear|a mystery)\b)");
    static const Regex whSubject(
        R"(^\s*(what|who)('s| is| was) \w+ (is|was|can|could|will|would|should|must|has|needs|means|matters|goes)\b)");
    static const Regex conditionalShould(R"(^\s*should (you|we|they|anyone) (need|want|have|require|find|see)\b[^?]*,)");
    const UStr ls = lower(s);
    if (tag.test(ls)) return true;
    if (statementOpener.test(ls) || embedded.test(ls) || whSubject.test(ls) || conditionalShould.test(ls)) return false;

    const size_t n = tokens.size();
    size_t j = 0;
    while (j < n - 1 && in(openers(), tokens[j].word)) ++j;
    size_t d = j;
    if (j >= 1 && j != n - 1 && tokens[j].capital && !in(subjects(), tokens[j].word) &&
        !in(auxiliaries(), tokens[j].word) && !in(whWords(), tokens[j].word)) {
        if (tokens[j].comma) d = j + 1;
        else if (j + 1 != n - 1 && tokens[j + 1].comma) d = j + 2;
    }
    const std::vector<Token> rest(tokens.begin() + static_cast<long>(d), tokens.end());
    if (rest.size() == 1) return in(singleWordQuestions(), rest[0].word);

    for (size_t k = 0; k < rest.size(); ++k) {
        if (!rest[k].comma) continue;
        if (k + 2 < rest.size()) {
            size_t m = k + 1;
            const auto& next = rest[k + 1].word;
            if (next == "so" || next == "and" || next == "but") m = k + 2;
            if (m + 1 < rest.size() && (rest[m].word == "i" || rest[m].word == "we") &&
                in(statementVerbs(), rest[m + 1].word))
                return false;
        }
        break;
    }

    const std::string first = rest.size() > 0 ? rest[0].word : std::string();
    const std::string second = rest.size() > 1 ? rest[1].word : std::string();
    const std::string third = rest.size() > 2 ? rest[2].word : std::string();
    const bool subjectLike =
        in(subjects(), second) || (rest.size() >= 2 && rest[1].capital && !in(auxiliaries(), second));

    if (in(copulas(), first)) return subjectLike;
    if (first == "will" || first == "won't") return in(subjects(), second);
    if (in(modals(), first)) return in(subjects(), second);
    if (first == "may" || first == "might") return second == "i" || second == "we";
    if (first == "do" || first == "don't") {
        if (in(pronouns(), second) && second != "it") return true;
        return second == "people" || second == "guys" || second == "any" || second == "these" || second == "those";
    }
    if (first == "does" || first == "doesn't" || first == "has" || first == "hasn't" || first == "had" ||
        first == "hadn't")
        return subjectLike;
    if (first == "did" || first == "didn't") {
        if (!subjectLike) return false;
        if (second != "it" && second != "that" && second != "this") return true;
        return !third.empty() && !in(notVerbs(), third);
    }
    if (first == "have" || first == "haven't") return in(pronouns(), second);
    if (first == "am") return second == "i";
    if (first == "any") {
        if (rest.size() > 6) return false;
        for (const auto& t : rest)
            if (t.word == "is" || t.word == "are" || t.word == "was" || t.word == "welcome" ||
                t.word == "appreciated" || t.word == "let")
                return false;
        return in(anyNouns(), second);
    }
    if (in(whContractions(), first)) {
        if (in(pronouns(), second)) return endsWithStr(first, "'s");
        return true;
    }
    if (in(whWords(), first)) return questionWordRules(rest, first, second);
    return false;
}

std::string Grammar::questions(const std::string& input) {
    const auto chars = graphemes(u(input));
    UStr sentence, out;
    auto emit = [&](const UStr& terminator) {
        UStr t = terminator;
        if (!trimBlank(sentence).isEmpty() && (t == UStr(u".") || t.isEmpty()) && isQuestion(s8(sentence)))
            t = UStr(u"?");
        out += sentence;
        out += t;
        sentence.remove();
    };
    for (size_t i = 0; i < chars.size(); ++i) {
        const UStr& c = chars[i];
        if (c == UStr(u"\n")) {
            emit(UStr());
            out += c;
        } else if (c == UStr(u".") || c == UStr(u"?") || c == UStr(u"!")) {
            if (i + 1 < chars.size() && chars[i + 1] != UStr(u" ") && chars[i + 1] != UStr(u"\n")) sentence += c;
            else if (c == UStr(u".") && isAbbreviation(s8(sentence))) sentence += c;
            else emit(c);
        } else {
            sentence += c;
        }
    }
    emit(UStr());
    return s8(out);
}

std::string Grammar::hyphens(const std::string& input) {
    static const std::vector<std::pair<Regex, UStr>> always = [] {
        std::vector<std::pair<Regex, UStr>> v;
        const std::pair<const char*, const char16_t*> rules[] = {
            {R"(\b(self) (hosted|driving|serve|service|employed|aware|explanatory|contained|made|taught|funded|sufficient|care|paced|published)\b)",
             u"$1-$2"},
            {R"(\b(co) (founders?|founded|pilot|author|working)\b)", u"$1-$2"},
            {R"(\b([Ww]i) ?([Ff]i)\b)", u"Wi-Fi"},
            {R"(\b([Tt]) (shirts?)\b)", u"$1-$2"},
            {R"(\b([Ee]) (commerce|book|books|sign|signature)\b)", u"$1-$2"},
            {R"(\b([Xx]) (rays?)\b)", u"$1-$2"},
            {R"(\b(one) (on) (one)\b)", u"$1-$2-$3"},
        };
        for (const auto& [p, t] : rules) v.emplace_back(Regex(std::string("(?i)") + p), UStr(t));
        return v;
    }();
    // The compound must end where a word ends: "real time" in "real timer" is no compound.
    static const Regex compoundRE = [] {
        std::vector<std::string> sorted = compounds();
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        std::string alt;
        for (const auto& c : sorted) {
            if (!alt.empty()) alt += "|";
            for (char ch : c) alt += ch == ' ' ? std::string("\\s") : std::string(1, ch);
        }
        return Regex("(?i)(?<![\\w-])(" + alt + ")(?![\\w-])(?=( [\\w'\u2019]+)?)");
    }();
    static const Regex unitRE(
        "(?i)\\b(\\d+|one|two|three|four|five|six|seven|eight|nine|ten|twelve|fifteen|twenty|thirty|forty|fifty|sixty|"
        "ninety|hundred) (second|minute|hour|day|week|month|year|step|page|point|person|mile|foot|inch|star|player|"
        "seat|dollar)(?= ([a-z][\\w'\u2019]*))");

    UStr t = u(input);
    for (const auto& [pattern, tmpl] : always) t = pattern.replaceAll(t, tmpl);

    const auto matches = compoundRE.findAll(t);
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        const UStr phrase = m->group(t, 1);
        const std::string p = s8(lower(phrase));
        const std::string previous = s8(lower(lastWordBefore(t, m->start)));
        bool hyphenate;
        if (verbPairs().count(p)) {
            hyphenate = determiners().count(previous) > 0;
        } else {
            hyphenate = m->has(2) && !notNouns().count(s8(lower(trimSpaces(m->group(t, 2))))) &&
                        (p != "one time" || oneTimeDeterminers().count(previous));
        }
        if (hyphenate) t.replace(m->gstart(1), phrase.length(), replaceText(phrase, UStr(u" "), UStr(u"-")));
    }

    const auto units = unitRE.findAll(t);
    for (auto m = units.rbegin(); m != units.rend(); ++m) {
        const std::string next = s8(lower(m->group(t, 3)));
        if (notNouns().count(next) || timeWords().count(next)) continue;
        t.replace(m->gend(1), 1, UStr(u"-"));
    }
    return s8(t);
}

std::string Grammar::capitals(const std::string& input) {
    static const Regex loneI(R"((?<![\w'’.])i(?=(?:['’](?:m|ve|ll|d))?(?![\w'’])(?!\.\w)))");
    static const Regex listItemStart(R"((^|\n)(- |[0-9]+\. )([a-z]))");
    static const Regex sentenceStart(R"(([.?!])( +)([a-z]))");
    // A line the user opened with "new line" or "new paragraph" starts a sentence too.
    static const Regex lineStart(R"((\n)([ \t]*)([a-z]))");
    UStr t = loneI.replaceAll(u(input), UStr(u"I"));
    const auto items = listItemStart.findAll(t);
    for (auto m = items.rbegin(); m != items.rend(); ++m)
        t.replace(m->gstart(3), 1, upper(m->group(t, 3)));
    const auto lines = lineStart.findAll(t);
    for (auto m = lines.rbegin(); m != lines.rend(); ++m) t.replace(m->gstart(3), 1, upper(m->group(t, 3)));
    const auto starts = sentenceStart.findAll(t);
    for (auto m = starts.rbegin(); m != starts.rend(); ++m) {
        if (m->group(t, 1) != UStr(u".") || !isAbbreviation(s8(lastWordBefore(t, m->start))))
            t.replace(m->gstart(3), 1, upper(m->group(t, 3)));
    }
    return s8(t);
}

std::string Grammar::apply(const std::string& text, const Style& style) {
    std::string t = text;
    if (style.punctuation != Style::Punctuation::none) t = questions(t);
    t = hyphens(t);
    if (style.casing == Style::Casing::sentence) t = capitals(t);
    return t;
}

}  // namespace wendlow
