#include "speech/TTS/Supertonic3/Pipeline/Preprocess/Supertonic3UnicodeProcessor.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <utility>

#include "speech/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Error.hpp"

namespace ostrel {

namespace {

using U32 = std::u32string;

U32 toU32(const std::string& s) {
    const auto u = icu::UnicodeString::fromUTF8(s);
    U32 out;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

std::string toU8(const U32& s) {
    icu::UnicodeString u;
    for (char32_t c : s) u.append(static_cast<UChar32>(c));
    std::string out;
    u.toUTF8String(out);
    return out;
}

U32 nfkd(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return toU32(s);
    const auto normalised = n->normalize(icu::UnicodeString::fromUTF8(s), status);
    if (U_FAILURE(status)) return toU32(s);
    std::string out;
    normalised.toUTF8String(out);
    return toU32(out);
}

void replaceAll(U32& s, const U32& from, const U32& to) {
    if (from.empty()) return;
    U32 out;
    std::size_t i = 0;
    while (true) {
        const auto p = s.find(from, i);
        if (p == U32::npos) break;
        out.append(s, i, p - i);
        out += to;
        i = p + from.size();
    }
    out.append(s, i, U32::npos);
    s = std::move(out);
}

bool isEmoji(char32_t c) {
    static constexpr std::array<std::pair<char32_t, char32_t>, 8> ranges{{{0x1F300, 0x1F64F},
                                                                          {0x1F680, 0x1F6FF},
                                                                          {0x1F700, 0x1F7FF},
                                                                          {0x1F800, 0x1F9FF},
                                                                          {0x1FA00, 0x1FAFF},
                                                                          {0x2600, 0x26FF},
                                                                          {0x2700, 0x27BF},
                                                                          {0x1F1E6, 0x1F1FF}}};
    for (auto [a, b] : ranges)
        if (c >= a && c <= b) return true;
    return false;
}

// The regular expression class \s: tab, line feed, form feed, carriage return and category Z.
bool isRegexSpace(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r') return true;
    const auto t = u_charType(static_cast<UChar32>(c));
    return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}

bool isTrimmed(char32_t c) {
    return isRegexSpace(c) || (c >= 0x09 && c <= 0x0D) || c == 0x85;
}

bool endsWithMark(char32_t c) {
    static const U32 marks = U".!?;:,'\"\u201C\u201D\u2018\u2019)]}\u2026\u3002\u300D\u300F\u3011\u3009\u300B\u203A\u00BB";
    return marks.find(c) != U32::npos;
}

}  // namespace

std::string Supertonic3UnicodeProcessor::preprocess(const std::string& text, const std::string& lang) {
    U32 s = nfkd(text);
    U32 kept;
    for (char32_t c : s)
        if (!isEmoji(c)) kept.push_back(c);
    s = std::move(kept);

    static const std::array<std::pair<U32, U32>, 17> symbols{{{U"\u2013", U"-"},
                                                             {U"\u2011", U"-"},
                                                             {U"\u2014", U"-"},
                                                             {U"_", U" "},
                                                             {U"\u201C", U"\""},
                                                             {U"\u201D", U"\""},
                                                             {U"\u2018", U"'"},
                                                             {U"\u2019", U"'"},
                                                             {U"\u00B4", U"'"},
                                                             {U"`", U"'"},
                                                             {U"[", U" "},
                                                             {U"]", U" "},
                                                             {U"|", U" "},
                                                             {U"/", U" "},
                                                             {U"#", U" "},
                                                             {U"\u2192", U" "},
                                                             {U"\u2190", U" "}}};
    for (const auto& [from, to] : symbols) replaceAll(s, from, to);
    for (const U32 d : {U"\u2665", U"\u2606", U"\u2661", U"\u00A9", U"\\"}) replaceAll(s, d, U"");
    replaceAll(s, U"@", U" at ");
    replaceAll(s, U"e.g.,", U"for example, ");
    replaceAll(s, U"i.e.,", U"that is, ");
    for (const U32 p : {U" ,", U" .", U" !", U" ?", U" ;", U" :", U" '"}) replaceAll(s, p, p.substr(1));
    for (const U32 q : {U"\"\"", U"''", U"``"})
        while (s.find(q) != U32::npos) replaceAll(s, q, q.substr(1));

    // Every run of whitespace becomes one space.
    U32 single;
    bool inRun = false;
    for (char32_t c : s) {
        if (isRegexSpace(c)) {
            if (!inRun) single.push_back(U' ');
            inRun = true;
        } else {
            single.push_back(c);
            inRun = false;
        }
    }
    s = std::move(single);
    std::size_t b = 0, e = s.size();
    while (b < e && isTrimmed(s[b])) ++b;
    while (e > b && isTrimmed(s[e - 1])) --e;
    s = s.substr(b, e - b);
    if (!s.empty() && !endsWithMark(s.back())) s.push_back(U'.');
    return "<" + lang + ">" + toU8(s) + "</" + lang + ">";
}

std::vector<std::vector<float>> Supertonic3UnicodeProcessor::mask(const std::vector<std::size_t>& lengths,
                                                                  std::size_t maxLen) {
    std::vector<std::vector<float>> out;
    for (auto length : lengths) {
        std::vector<float> row(maxLen, 0.0f);
        for (std::size_t i = 0; i < length && i < maxLen; ++i) row[i] = 1.0f;
        out.push_back(std::move(row));
    }
    return out;
}

Supertonic3UnicodeProcessor::Encoded Supertonic3UnicodeProcessor::encode(const std::vector<std::string>& texts,
                                                                         const std::vector<std::string>& languages) const {
    const std::size_t T = Supertonic3Constants::textTFixed;
    std::vector<U32> tagged;
    for (std::size_t i = 0; i < texts.size() && i < languages.size(); ++i) {
        const auto& lang = languages[i];
        if (!Supertonic3Constants::isAvailableLanguage(lang)) throw Supertonic3Error::unsupportedLanguage(lang);
        U32 t = toU32(preprocess(texts[i], lang));
        if (t.size() == 2 * (lang.size() + 2) + 1) throw Supertonic3Error::emptyText();
        if (t.size() > T) t.resize(T);
        tagged.push_back(std::move(t));
    }
    Encoded out;
    std::vector<std::size_t> lengths;
    for (const auto& t : tagged) {
        std::vector<std::int64_t> row(T, 0);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const auto v = static_cast<std::size_t>(t[i]);
            row[i] = v < indexer_.size() ? indexer_.at(v) : -1;
        }
        out.ids.push_back(std::move(row));
        lengths.push_back(t.size());
    }
    for (auto& row : mask(lengths, T)) out.mask.push_back({std::move(row)});
    return out;
}

}  // namespace ostrel
