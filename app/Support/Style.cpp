#include "app/Support/Style.hpp"

#include "app/Support/Prefs.hpp"
#include "app/Text/TextTools.hpp"
#include "platform/Defaults.hpp"

namespace wendlow {

using namespace text;

Style Style::current() {
    auto& defaults = platform::Defaults::standard();
    Style s;
    s.casing = Prefs::casing();
    s.punctuation = Prefs::punctuation();
    s.tone = Prefs::tone();
    s.removeFillers = defaults.boolean(Prefs::Key::removeFillers);
    s.fixStutters = defaults.boolean(Prefs::Key::fixStutters);
    return s;
}

std::string Style::finish(const std::string& input) const {
    UStr t = u(input);
    if (punctuation == Punctuation::light) {
        static const Regex finalStops(R"([.]+\s*$)");
        t = finalStops.replaceAll(t, UStr());
    }
    if (punctuation == Punctuation::none) {
        static const Regex marker(R"(^(\d+\. |- ))");
        static const Regex marks(R"([,.!?;:…]+(?=\s|$))");
        static const Regex blanks(R"([ \t]{2,})");
        std::vector<UStr> lines = split(t, u'\n', true);
        for (auto& line : lines) {
            UStr lead, rest = line;
            if (const auto m = marker.find(line)) {
                lead = UStr(line, 0, m->end);
                rest = UStr(line, m->end);
            }
            rest = marks.replaceAll(rest, UStr());
            rest = blanks.replaceAll(rest, UStr(u" "));
            line = lead + rest;
        }
        t = join(lines, UStr(u"\n"));
    }
    if (casing == Casing::lowercase) t = lower(t);
    return s8(trimBlank(t));
}

std::string Style::signedText(const std::string& text, const std::string& signOff) {
    const std::string s = s8(trimWhite(u(signOff)));
    if (s.empty() || text.empty()) return text;
    if (text.back() == '\n') return text + s;
    return text + " " + s;
}

std::string Style::signedText(const std::string& text) {
    return signedText(text, platform::Defaults::standard().string(Prefs::Key::signOffText).value_or(std::string()));
}

std::vector<std::string> Style::instructionLines() const {
    std::vector<std::string> lines;
    switch (tone) {
        case Tone::natural: lines.push_back("Keep the speaker's own words and rhythm. Do not rephrase."); break;
        case Tone::casual:
            lines.push_back("Casual tone: use contractions, keep it relaxed and friendly, but do not add words.");
            break;
        case Tone::formal:
            lines.push_back("Formal tone: expand contractions, complete sentences, no slang, still no added content.");
            break;
    }
    switch (punctuation) {
        case Punctuation::full: lines.push_back("Use full punctuation: commas, periods, question marks."); break;
        case Punctuation::light:
            lines.push_back("Use light punctuation: commas where needed, no period at the very end.");
            break;
        case Punctuation::none: lines.push_back("Do not use any punctuation."); break;
    }
    if (casing == Casing::lowercase) lines.push_back("Write everything in lowercase, including 'i' and names.");
    if (!removeFillers) lines.push_back("Keep filler words like um and uh exactly as spoken.");
    if (fixStutters)
        lines.push_back(
            "Intentional repetition for emphasis (\"very very\", \"no no\") stays; only stutters like \"the the\" are fixed.");
    else
        lines.push_back("Never remove repeated words; every repetition is intentional.");
    return lines;
}

}  // namespace wendlow
