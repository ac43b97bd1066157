#include "speech/TTS/PocketTTS/PocketTtsTextPreparation.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel::PocketTtsSynthesizer {

namespace {

const AppLogger& logger() {
    static const AppLogger l("PocketTtsSynthesizer");
    return l;
}

UChar32 firstScalar(const std::string& s) {
    if (s.empty()) return -1;
    const auto u = icu::UnicodeString::fromUTF8(s);
    return u.char32At(0);
}

bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }
bool isBlankOrLineBreak(UChar32 c) {
    return isBlank(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool isNumericCharacter(const std::string& g) {
    const UChar32 c = firstScalar(g);
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isUpperCharacter(const std::string& g) {
    const UChar32 c = firstScalar(g);
    return c >= 0 && u_isUUppercase(c);
}

std::string trimWith(const std::string& s, bool (*pred)(UChar32)) {
    const auto u = icu::UnicodeString::fromUTF8(s);
    int32_t begin = 0, end = u.length();
    while (begin < end) {
        const UChar32 c = u.char32At(begin);
        if (!pred(c)) break;
        begin += U16_LENGTH(c);
    }
    while (end > begin) {
        const UChar32 c = u.char32At(end - 1);
        if (!pred(c)) break;
        end -= U16_LENGTH(c);
    }
    std::string out;
    u.tempSubStringBetween(begin, end).toUTF8String(out);
    return out;
}
std::string trimBlank(const std::string& s) { return trimWith(s, &isBlank); }
std::string trimAll(const std::string& s) { return trimWith(s, &isBlankOrLineBreak); }

std::string lowerCased(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower().toUTF8String(out);
    return out;
}

std::string cleanQuotes(const std::string& text, PocketTtsLanguage language) {
    using tts_text::replaceAll;
    std::string s = trimAll(text);
    s = replaceAll(s, "\u2018", "'");
    s = replaceAll(s, "\u2019", "'");
    s = replaceAll(s, "\u201C", "\"");
    s = replaceAll(s, "\u201D", "\"");
    if (language == PocketTtsLanguage::french24L) {
        s = replaceAll(s, "\u00AB", "\"");
        s = replaceAll(s, "\u00BB", "\"");
        s = replaceAll(s, "\u00A0", " ");
        s = replaceAll(s, "\u202F", " ");
    }
    return s;
}

std::vector<std::string> words(const std::string& s) { return tts_text::splitDropEmpty(s, ' '); }

const std::set<std::string>& abbreviationsFor(PocketTtsLanguage language) {
    static const std::set<std::string> french = {
        "m",  "mm", "mme", "mmes", "mlle", "mlles", "mtre", "mtres", "dr", "drs",  "pr",   "prs", "me",
        "mes", "st", "ste", "sts", "stes", "etc", "cf", "ibid", "op", "cit", "ndlr", "nb", "p", "pp",
        "vol", "chap", "tome", "fig", "av", "bd", "bld", "rte", "no", "nos"};
    static const std::set<std::string> other = {
        "dr",  "mr",  "mrs", "ms",  "prof", "sr",   "jr",  "st",  "vs",  "etc", "inc", "ltd",
        "co",  "corp", "dept", "univ", "govt", "approx", "avg", "est", "gen", "gov", "hon", "sgt",
        "cpl", "pvt", "capt", "lt", "col",  "maj",  "cmdr", "adm", "rev", "sen", "rep"};
    return language == PocketTtsLanguage::french24L ? french : other;
}

bool fits(const std::string& text, const SentencePieceTokenizer& tokenizer, int maxTokens) {
    return static_cast<int>(tokenizer.encode(text).size()) <= maxTokens;
}

}  // namespace

std::vector<std::string> splitSentences(const std::string& text, PocketTtsLanguage language) {
    const auto chars = tts_text::graphemes(text);
    std::vector<std::string> out;
    std::string current;
    auto end = [&] {
        auto t = trimBlank(current);
        if (!t.empty()) out.push_back(t);
        current.clear();
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const auto& c = chars[i];
        current += c;
        if (c == "!" || c == "?") {
            end();
        } else if (c == ".") {
            std::string trimmed = trimBlank(current);
            if (!trimmed.empty() && trimmed.back() == '.') trimmed.pop_back();
            const auto ws = words(trimmed);
            const std::string last = ws.empty() ? std::string() : ws.back();
            const auto lastChars = tts_text::graphemes(last);
            const bool abbreviation = abbreviationsFor(language).count(lowerCased(last)) > 0;
            const bool initial = lastChars.size() == 1 && isUpperCharacter(lastChars[0]);
            const bool decimal = i + 1 < chars.size() && isNumericCharacter(chars[i + 1]);
            if (!abbreviation && !initial && !decimal) end();
        }
    }
    end();
    return out;
}

std::vector<std::string> splitAtClauseBoundaries(const std::string& text) {
    const auto chars = tts_text::graphemes(text);
    std::vector<std::string> out;
    std::string current;
    auto end = [&] {
        auto t = trimBlank(current);
        if (!t.empty()) out.push_back(t);
        current.clear();
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const auto& c = chars[i];
        current += c;
        if (c == ";" || c == ":") {
            end();
        } else if (c == ",") {
            const bool numberInside =
                i > 0 && i + 1 < chars.size() && isNumericCharacter(chars[i - 1]) && isNumericCharacter(chars[i + 1]);
            if (!numberInside) end();
        }
    }
    end();
    return out;
}

std::vector<std::string> splitAtWordBoundaries(const std::string& text, const SentencePieceTokenizer& tokenizer,
                                               int maxTokens) {
    const auto ws = words(text);
    if (ws.size() < 2) return {text};
    std::vector<std::vector<std::string>> pieces;
    std::vector<std::string> current;
    for (const auto& w : ws) {
        auto candidate = current;
        candidate.push_back(w);
        if (!fits(tts_text::join(candidate, " "), tokenizer, maxTokens) && !current.empty()) {
            pieces.push_back(current);
            current = {w};
        } else {
            current = std::move(candidate);
        }
    }
    if (!current.empty()) pieces.push_back(current);
    if (pieces.size() >= 2 && pieces.back().size() == 1 && pieces[pieces.size() - 2].size() >= 2) {
        auto& previous = pieces[pieces.size() - 2];
        pieces.back().insert(pieces.back().begin(), previous.back());
        previous.pop_back();
    }
    std::vector<std::string> out;
    for (const auto& p : pieces) out.push_back(tts_text::join(p, " "));
    return out;
}

std::vector<std::string> splitOversizedSentence(const std::string& sentence, const SentencePieceTokenizer& tokenizer,
                                                int maxTokens) {
    std::vector<std::string> out;
    std::string current;
    for (const auto& clause : splitAtClauseBoundaries(sentence)) {
        const std::string candidate = current.empty() ? clause : current + " " + clause;
        if (fits(candidate, tokenizer, maxTokens)) {
            current = candidate;
            continue;
        }
        if (!current.empty()) out.push_back(current);
        if (fits(clause, tokenizer, maxTokens)) {
            current = clause;
        } else {
            for (auto& p : splitAtWordBoundaries(clause, tokenizer, maxTokens)) out.push_back(std::move(p));
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(current);
    if (out.empty()) out.push_back(sentence);
    return out;
}

std::vector<TextChunk> chunkTextWithMetadata(const std::string& text, const SentencePieceTokenizer& tokenizer,
                                             int maxTokens, PocketTtsLanguage language) {
    const std::string cleaned = cleanQuotes(text, language);
    if (fits(cleaned, tokenizer, maxTokens)) return {{cleaned, false}};
    std::vector<TextChunk> pieces;
    for (const auto& sentence : splitSentences(cleaned, language)) {
        if (fits(sentence, tokenizer, maxTokens)) {
            pieces.push_back({sentence, false});
            continue;
        }
        const auto parts = splitOversizedSentence(sentence, tokenizer, maxTokens);
        for (std::size_t i = 0; i < parts.size(); ++i) pieces.push_back({parts[i], i > 0});
    }
    if (pieces.empty()) return {{cleaned, false}};
    std::vector<TextChunk> out;
    TextChunk current = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string joined = current.text + " " + pieces[i].text;
        if (pieces[i].isMidSentence == current.isMidSentence && fits(joined, tokenizer, maxTokens)) {
            current.text = joined;
        } else {
            out.push_back(current);
            current = pieces[i];
        }
    }
    out.push_back(current);
    return out;
}

NormalizedText normalizeText(const std::string& text, bool isMidSentence, PocketTtsLanguage language) {
    const auto cleaned = icu::UnicodeString::fromUTF8(cleanQuotes(text, language));
    icu::UnicodeString folded;
    bool inSpace = false;
    for (int32_t i = 0; i < cleaned.length();) {
        const UChar32 c = cleaned.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c)) {
            if (!inSpace) folded.append(static_cast<UChar>(' '));
            inSpace = true;
        } else {
            folded.append(c);
            inSpace = false;
        }
    }
    std::string s;
    folded.toUTF8String(s);
    if (!isMidSentence) {
        while (!s.empty() && (s.back() == ',' || s.back() == ';' || s.back() == ':')) s.pop_back();
        s = trimBlank(s);
        auto chars = tts_text::graphemes(s);
        if (!chars.empty()) {
            const UChar32 first = firstScalar(chars[0]);
            if (u_isalpha(first)) {
                std::string upper;
                icu::UnicodeString::fromUTF8(chars[0]).toUpper().toUTF8String(upper);
                s = upper + s.substr(chars[0].size());
            }
            const char last = s.back();
            if (last != '.' && last != '!' && last != '?') s += ".";
        }
    }
    NormalizedText out{s, PocketTtsConstants::longTextExtraFrames};
    if (!isMidSentence && static_cast<int>(words(s).size()) < PocketTtsConstants::shortTextWordThreshold) {
        out.text = std::string(8, ' ') + s;
        out.framesAfterEos = PocketTtsConstants::shortTextPadFrames;
    }
    return out;
}

std::vector<std::vector<float>> embedTokens(const std::vector<int>& ids, const PocketTtsConstantsBundle& constants) {
    const long long rows = static_cast<long long>(constants.textEmbedTable.size() / 1024);
    std::vector<std::vector<float>> out;
    if (rows == 0) return out;
    for (int id : ids) {
        long long row = id;
        if (id < 0 || id >= rows) {
            logger().warning("Token ID " + std::to_string(id) + " out of range [0, " + std::to_string(rows) + "), clamping");
            row = std::max(0LL, std::min<long long>(id, rows - 1));
        }
        const auto begin = constants.textEmbedTable.begin() + static_cast<std::ptrdiff_t>(row * 1024);
        out.emplace_back(begin, begin + 1024);
    }
    return out;
}

int estimateMaxFrames(const std::string& text) {
    return static_cast<int>(std::trunc((static_cast<double>(words(text).size()) + 2.0) * 12.5));
}

}  // namespace ostrel::PocketTtsSynthesizer
