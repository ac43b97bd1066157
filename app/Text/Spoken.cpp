#include "app/Text/Spoken.hpp"

#include "app/Text/English.hpp"
#include "app/Text/TextTools.hpp"
#include "platform/LexicalTagger.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

namespace wendlow {

using namespace text;

namespace {

using Set = std::unordered_set<std::string>;

const std::vector<std::string>& clearList() {
    static const std::vector<std::string> v{"com", "ai", "io", "xyz", "co", "ly", "gg", "fm", "sh", "tv",
                                            "org", "net", "edu", "gov", "biz", "eu", "uk", "de", "fr", "es",
                                            "nl", "se", "ch", "jp", "kr", "br", "au", "nz", "sg", "ae"};
    return v;
}
const std::vector<std::string>& wordList() {
    static const std::vector<std::string> v{
        "so",   "in",    "us",    "me",     "it",    "is",     "to",     "be",    "no",    "at",    "ca",
        "id",   "am",    "do",    "cc",     "dev",   "app",    "info",   "site",  "online", "tech", "store",
        "shop", "cloud", "page",  "link",   "live",  "news",   "blog",   "design", "studio", "agency", "email",
        "chat", "video", "games", "wiki",   "pro",   "one",    "new",    "now",   "run",   "art",   "fun",
        "top",  "best",  "world", "zone",   "space", "life",   "team",   "today"};
    return v;
}
const Set& sentenceEnders() {
    static const Set s{"it",   "that", "this", "there", "here", "go",   "do", "done", "now", "then", "again", "too",
                       "today", "so",  "one",  "yes",   "no",   "ok",   "okay", "fine", "me", "you",  "us",    "them"};
    return s;
}
const Set& emailCues() {
    static const Set s{"to", "email", "mail", "cc", "bcc", "contact", "reach", "write", "ping", "message", "address", "or"};
    return s;
}

std::string lowerS(const UStr& s) { return s8(lower(s)); }

// A sentence ender, or a word of a closed class (a pronoun, a determiner, a preposition, a
// conjunction, an answer such as "yes"), which a domain name is never made of.
bool endsSentences(const std::string& word) {
    using C = platform::LexicalClass;
    if (sentenceEnders().count(word)) return true;
    const auto c = platform::LexiconTagger::classOf(word);
    return c == C::Pronoun || c == C::Determiner || c == C::Preposition || c == C::Conjunction || c == C::Other;
}

}  // namespace

const Set& Spoken::clearTLDs() {
    static const Set s(clearList().begin(), clearList().end());
    return s;
}
const Set& Spoken::wordTLDs() {
    static const Set s(wordList().begin(), wordList().end());
    return s;
}
const Set& Spoken::all() {
    static const Set s = [] {
        Set v = clearTLDs();
        v.insert(wordTLDs().begin(), wordTLDs().end());
        return v;
    }();
    return s;
}
const std::string& Spoken::tldAlt() {
    static const std::string alt = [] {
        std::vector<std::string> v(clearList());
        v.insert(v.end(), wordList().begin(), wordList().end());
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        std::string out;
        for (const auto& e : v) out += (out.empty() ? "" : "|") + e;
        return out;
    }();
    return alt;
}

std::string Spoken::joinSpoken(const std::string& input) {
    const std::string& E = tldAlt();
    static const Regex domains("(?i)\\b([a-z0-9][a-z0-9-]*)\\s+dot\\s+(?:(" + E + ")\\s+dot\\s+)?(" + E + ")\\b");
    // The local part may be spoken with dots ("jane dot doe at gmail.com").
    static const Regex emails(
        "(?i)(?:^|\\b(\\w+)\\s+)([a-z0-9][a-z0-9._+-]*(?:\\s+dot\\s+[a-z0-9][a-z0-9._+-]*)*)\\s+at\\s+"
        "([a-z0-9-]+(?:\\.[a-z0-9-]+)*\\.(?:" + E + "))\\b");
    static const Regex spokenDot("(?i)\\s+dot\\s+");
    static const Regex paths("(?i)(\\b[a-z0-9.-]+\\.(?:" + E + "))\\s+slash\\s+([a-z0-9][a-z0-9-]*)");
    static const Regex doubledStop(R"((?<!\.)\.\.(?!\.))");

    // "w w w dot" spelled out opens an address; the domain after it is joined below.
    static const Regex spelledWww("(?i)\\bw\\s+w\\s+w\\s+dot\\s+(?=[a-z0-9])");

    UStr t = spelledWww.replaceAll(u(input), UStr(u"www."));
    {
        const UStr start = t;
        const auto ms = domains.findAll(start);
        for (auto m = ms.rbegin(); m != ms.rend(); ++m) {
            const UStr name = m->group(start, 1);
            const UStr ending = m->group(start, 3);
            if (wordTLDs().count(lowerS(ending)) && !m->has(2) && English::isWord(s8(name))) {
                const bool atEnd = m->end == start.length();
                const UChar32 next = atEnd ? 0 : start.char32At(m->end);
                const bool allowed = atEnd || next == '.' || next == ',' || next == '!' || next == '?' ||
                                     next == ';' || next == ':' || next == ')';
                if (!allowed) continue;
            }
            UStr replacement = name + UStr(u".");
            if (m->has(2)) replacement += m->group(start, 2) + UStr(u".");
            replacement += ending;
            t.replace(m->start, m->end - m->start, replacement);
        }
    }
    // Only a doubled stop the join made goes; an ellipsis stays as written.
    t = doubledStop.replaceAll(t, UStr(u"."));

    {
        const UStr start = t;
        const auto ms = emails.findAll(start);
        for (auto m = ms.rbegin(); m != ms.rend(); ++m) {
            const UStr local = spokenDot.replaceAll(m->group(start, 2), UStr(u"."));
            bool looksLikeAddress = false;
            for (int32_t i = 0; i < local.length();) {
                const UChar32 c = local.char32At(i);
                if (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE || c == '.' || c == '_' || c == '+' ||
                    c == '-')
                    looksLikeAddress = true;
                i += U16_LENGTH(c);
            }
            if (!looksLikeAddress) looksLikeAddress = !English::isWord(s8(local));
            const UStr before = m->has(1) ? m->group(start, 1) : UStr();
            const bool cue = m->has(1) && emailCues().count(lowerS(before));
            if (!looksLikeAddress && !cue) continue;
            UStr replacement;
            if (m->has(1)) replacement = before + UStr(u" ");
            replacement += local + UStr(u"@") + m->group(start, 3);
            t.replace(m->start, m->end - m->start, replacement);
        }
    }

    if (!t.isEmpty()) {
        while (true) {
            const UStr next = paths.replaceAll(t, UStr(u"$1/$2"));
            if (next == t) break;
            t = next;
        }
    }
    return s8(t);
}

std::string Spoken::joinStops(const std::string& input) {
    static const Regex stop(R"(\b([A-Za-z0-9][A-Za-z0-9-]*)\.\s+([A-Za-z]{2,7})\b(?![.\w-]*@))");
    const UStr start = u(input);
    UStr t = start;
    const auto ms = stop.findAll(start);
    for (auto m = ms.rbegin(); m != ms.rend(); ++m) {
        const UStr name = m->group(start, 1);
        const UStr ending = m->group(start, 2);
        const std::string low = lowerS(ending);
        if (!all().count(low)) continue;
        if (upper(ending) == ending) continue;
        int32_t f = m->end;
        while (f < start.length() && start.charAt(f) == ' ') ++f;
        const UStr follow(start, f);
        const UChar32 first = firstCP(follow);
        if (!follow.isEmpty() && (first == '\'' || first == 0x2019 || first == ',' || first == ';' || first == ':' ||
                                  first == '-'))
            continue;
        const bool endsSentence = follow.isEmpty() || first == '.' || first == '!' || first == '?' || first == ')';
        // A number before a full stop ends a sentence ("see you at 3. me too").
        bool digitsOnly = true;
        for (int32_t i = 0; i < name.length() && digitsOnly; ++i) digitsOnly = name.charAt(i) >= '0' && name.charAt(i) <= '9';
        if (digitsOnly) continue;
        // After a word that ends sentences ("yes. no.", "that is all. io is next") the stop
        // ends one, whatever the case of the word after it: it is most often a stop the user
        // spoke, and the ending opens the next sentence.
        if (endsSentences(lowerS(name))) continue;
        const bool upperFirst = u_isupper(firstCP(ending));
        bool join;
        if (wordTLDs().count(low)) {
            // After an ordinary word a lower-case word ending is most often the next
            // sentence ("done. so we go"): it joins only where the sentence ends.
            if (!upperFirst) join = endsSentence || !English::isWord(s8(name));
            else join = endsSentence;
        } else {
            // A capitalised word after the stop that more words follow opens the next
            // sentence ("I met Bob. Co founders came too").
            join = follow.isEmpty() || (!u_isupper(first) && !(upperFirst && u_isalpha(first)));
        }
        if (!join) continue;
        t.replace(m->start, m->end - m->start, name + UStr(u".") + lower(ending));
    }
    return s8(t);
}

}  // namespace wendlow
