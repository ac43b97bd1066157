#include "app/Text/Cleaner.hpp"

#include "app/Text/TextTools.hpp"

namespace wendlow {

using namespace text;

namespace {

const Regex& fillers() {
    static const Regex r(R"((?<![\w'-])(?:[Uu]m+|[Uu]+h+|[Uu]hm+|[Hh]m+|[Mm]+hm+|[Ee]r+m*|[Aa]h+|[Ee]h+)(?![\w'-]),?\s*)");
    return r;
}

const Regex& stutter() {
    static const Regex r(
        R"((?i)\b(the|a|an|i|to|of|in|it|is|and|that|this|we|you|they|he|she|was|were|on|at|for|with|my|our|your|so|but|if|as|be|are|have|has|do|did|can|will|would|just|not)(?:\s+\1\b)+)");
    return r;
}

}  // namespace

std::string Cleaner::clean(const std::string& input, const Style& style) {
    UStr t = trimWhite(u(input));
    if (t.isEmpty()) return std::string();

    if (style.removeFillers) {
        static const Regex letterBetweenHesitations(
            R"((?i)(?<![\w'])(?:um+|uh+|uhm+|er+m?)[,.]?\s+[b-hj-z][,.]?\s+(?=(?:um+|uh+|uhm+|er+m?)(?![\w'])))");
        static const Regex commaBeforeEnd(R"(,\s*([.?!]))");
        static const Regex commaAtEnd(R"(,\s*$)");
        static const Regex stopAfterEnd(R"(([.?!])\s*\.(?!\.))");
        static const Regex stopAtStart(R"(^\s*\.\s*)");
        static const Regex blanks(R"([ \t]+)");
        t = letterBetweenHesitations.replaceAll(t, UStr());
        t = fillers().replaceAll(t, UStr());
        t = commaBeforeEnd.replaceAll(t, UStr(u"$1"));
        t = commaAtEnd.replaceAll(t, UStr());
        t = stopAfterEnd.replaceAll(t, UStr(u"$1"));
        t = stopAtStart.replaceAll(t, UStr());
        t = blanks.replaceAll(t, UStr(u" "));
        t = u(Disfluency::apply(s8(t)));
    }
    if (style.fixStutters) t = stutter().replaceAll(t, UStr(u"$1"));

    static const Regex blanks(R"([ \t]+)");
    static const Regex aroundBreak(R"( *\n *)");
    static const Regex beforeMark(R"(\s+([,.!?;:]))");
    static const Regex afterMark(R"(([,!?;:])(?=[A-Za-z]))");
    static const Regex afterStop(R"((?<=[a-z]{2})\.(?=[A-Z][a-z]))");
    static const Regex leadingMarks(R"(^[,.;:\s]+)");
    t = blanks.replaceAll(t, UStr(u" "));
    t = aroundBreak.replaceAll(t, UStr(u"\n"));
    t = beforeMark.replaceAll(t, UStr(u"$1"));
    t = afterMark.replaceAll(t, UStr(u"$1 "));
    t = afterStop.replaceAll(t, UStr(u". "));
    t = leadingMarks.replaceAll(t, UStr());
    return s8(trimBlank(t));
}

}  // namespace wendlow
