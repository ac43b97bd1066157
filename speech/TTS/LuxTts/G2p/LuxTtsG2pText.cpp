// Whole-text conversion: normalisation, tokens, hyphen groups and clause assembly.

#include "speech/TTS/LuxTts/G2p/LuxTtsEnglishNormalizer.hpp"
#include "speech/TTS/LuxTts/G2p/LuxTtsG2p.hpp"
#include "speech/TTS/LuxTts/G2p/LuxTtsG2pUnicode.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel {

namespace {

namespace U = luxtts_unicode;

bool isAsciiLetter(char32_t c) { return c <= 0x7F && U::isLetter(c); }

char32_t firstScalar(const std::string& s) {
    const auto u = U::toScalars(s);
    return u.empty() ? 0 : u[0];
}

bool beginsWithLetter(const std::string& s) { return U::isLetter(firstScalar(s)); }

}  // namespace

std::vector<LuxTtsG2p::RawToken> LuxTtsG2p::rawTokens(const std::string& text) {
    const auto s = U::toScalars(text);
    std::vector<RawToken> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i];
        if (U::isWhitespace(c) || c == U'\n' || c == U'\r') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        if (isAsciiLetter(c)) {
            while (j < s.size() && (isAsciiLetter(s[j]) || s[j] == U'\'')) ++j;
        } else if (U::isDecimalDigit(c)) {
            while (j < s.size() && U::isDecimalDigit(s[j])) ++j;
        }
        out.push_back({U::toUtf8(s.substr(i, j - i)), static_cast<int>(i), static_cast<int>(j)});
        i = j;
    }
    return out;
}

std::string LuxTtsG2p::phonemize(const std::string& text) const {
    using namespace LuxTtsEnglishNormalizer;
    return phonemizeNormalized(normalizeNumbers(expandAbbreviations(mapPunctuations(text))));
}

std::string LuxTtsG2p::phonemizeNormalized(const std::string& text) const {
    const auto tokens = rawTokens(text);
    struct Unit {
        std::optional<Item> item;
        std::optional<std::string> punct;
        int start, end;
    };
    std::vector<Unit> units;
    for (std::size_t a = 0; a < tokens.size();) {
        const auto& t = tokens[a];
        // The look-ahead reads through at(): a hyphen at the very end has no part after it.
        if (beginsWithLetter(t.text) && a + 2 < tokens.size() && tokens.at(a + 1).text == "-" &&
            tokens.at(a + 1).start == t.end && beginsWithLetter(tokens.at(a + 2).text) &&
            tokens.at(a + 2).start == tokens.at(a + 1).end) {
            std::vector<std::string> parts = {t.text, tokens.at(a + 2).text};
            std::size_t last = a + 2;
            while (last + 2 < tokens.size() && tokens.at(last + 1).text == "-" &&
                   tokens.at(last + 1).start == tokens.at(last).end && beginsWithLetter(tokens.at(last + 2).text) &&
                   tokens.at(last + 2).start == tokens.at(last + 1).end) {
                parts.push_back(tokens.at(last + 2).text);
                last += 2;
            }
            units.push_back({Item{Hyph{parts}}, std::nullopt, t.start, tokens[last].end});
            a = last + 1;
            continue;
        }
        const char32_t c = firstScalar(t.text);
        if (U::isLetter(c) || U::isDecimalDigit(c))
            units.push_back({Item{Word{t.text}}, std::nullopt, t.start, t.end});
        else
            units.push_back({std::nullopt, t.text, t.start, t.end});
        ++a;
    }

    std::vector<std::string> pieces;
    std::vector<Item> clause;
    std::vector<bool> breaks;
    bool pendingBreak = false;
    auto flush = [&] {
        if (!clause.empty()) {
            std::vector<std::string> kept;
            for (auto& r : phonemizeClause(clause, true, breaks))
                if (!r.empty()) kept.push_back(std::move(r));
            const std::string joined = tts_text::join(kept, " ");
            if (!joined.empty()) pieces.push_back(joined);
        }
        clause.clear();
        breaks.clear();
    };
    static const std::vector<std::string> clausePunct = {",", ".", "!", "?", ";", ":", "\u2026"};
    static const std::vector<std::string> quotes = {"\"", "'", "(", ")", "[", "]", "\u00AB", "\u00BB"};
    for (std::size_t u = 0; u < units.size(); ++u) {
        const Unit& unit = units[u];
        if (unit.item) {
            clause.push_back(*unit.item);
            breaks.push_back(pendingBreak);
            pendingBreak = false;
            continue;
        }
        std::string p = *unit.punct;
        if (p == "\u2014" || p == "\u2013") p = ";";
        const bool touches =
            u > 0 && units.at(u - 1).end == unit.start && u + 1 < units.size() && units.at(u + 1).start == unit.end;
        if (std::find(clausePunct.begin(), clausePunct.end(), p) != clausePunct.end()) {
            if (touches && (p == "." || p == "!" || p == "," || p == "?")) {
                if (p == ".") {
                    clause.push_back(Literal{"dˈɑːt"});
                    breaks.push_back(false);
                } else if (p == "!") {
                    clause.push_back(Literal{"ˈɛkskləmˌeɪʃən"});
                    breaks.push_back(false);
                } else if (p == "?") {
                    flush();
                    pendingBreak = false;
                }
                continue;
            }
            flush();
            if (p != "\u2026") {
                pieces.push_back(p);
                if (p == "," || p == ";" || p == ":") pieces.push_back(" ");
            }
            pendingBreak = false;
            continue;
        }
        if (std::find(quotes.begin(), quotes.end(), p) != quotes.end()) {
            if (!clause.empty()) pendingBreak = true;
            continue;
        }
    }
    flush();
    std::string out = tts_text::join(pieces, "");
    while (out.find("  ") != std::string::npos) out = tts_text::replaceAll(out, "  ", " ");
    return tts_text::trimBlanksAndTabs(out);
}

}  // namespace ostrel
