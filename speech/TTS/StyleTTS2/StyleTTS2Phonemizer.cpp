#include "speech/TTS/StyleTTS2/StyleTTS2Phonemizer.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <set>

#include "speech/TTS/G2P/G2PModel.hpp"
#include "speech/TTS/Shared/EnglishTextNormalizer.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2TextCleaner.hpp"

namespace ostrel {

namespace {

const std::set<std::string>& punctuationSet() {
    static const std::set<std::string> set = [] {
        std::set<std::string> s;
        for (auto& g : tts_text::graphemes(StyleTTS2TextCleaner::punctuation)) s.insert(std::move(g));
        return s;
    }();
    return set;
}

const std::map<std::string, std::string>& shorthand() {
    static const std::map<std::string, std::string> map{
        {"A", "e\u026A"}, {"O", "o\u028A"}, {"I", "a\u026A"}, {"Y", "\u0254\u026A"}, {"W", "a\u028A"}};
    return map;
}

UChar32 firstScalar(const std::string& character) {
    if (character.empty()) return 0;
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), i, static_cast<int32_t>(character.size()), c);
    return c;
}

bool isTrimmable(UChar32 c) {
    const auto mask = U_GET_GC_MASK(c);
    return (mask & U_GC_Z_MASK) != 0 || (c >= 0x0A && c <= 0x0D) || c == 0x85;
}

std::string trim(const std::string& text) {
    const auto s = icu::UnicodeString::fromUTF8(text);
    int32_t begin = 0, end = s.length();
    while (begin < end && isTrimmable(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
    while (end > begin) {
        const int32_t prev = s.moveIndex32(end, -1);
        if (!isTrimmable(s.char32At(prev))) break;
        end = prev;
    }
    std::string out;
    s.tempSubStringBetween(begin, end).toUTF8String(out);
    return out;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep = {}) {
    return tts_text::join(parts, sep);
}

std::string firstCharacters(const std::string& text, std::size_t n) {
    const auto characters = tts_text::graphemes(text);
    std::string out;
    for (std::size_t i = 0; i < characters.size() && i < n; ++i) out += characters[i];
    return out;
}

}  // namespace

StyleTTS2Phonemizer::StyleTTS2Phonemizer(Lexicon wordToPhonemes, Lexicon caseSensitiveWordToPhonemes,
                                         GraphemeToPhoneme g2p)
    : wordToPhonemes_(std::move(wordToPhonemes)),
      caseSensitiveWordToPhonemes_(std::move(caseSensitiveWordToPhonemes)),
      g2p_(std::move(g2p)) {
    if (!g2p_) g2p_ = [](const std::string& word) { return G2PModel::shared().phonemize(word); };
}

std::string StyleTTS2Phonemizer::phonemize(const std::string& text) const {
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return "";
    const std::string normalized = EnglishTextNormalizer::normalizeForFrontend(trimmed);
    const auto tokens = splitWords(normalized);

    std::vector<std::string> output;
    output.reserve(tokens.size());
    int lexiconHits = 0, modelFallbacks = 0;
    bool resolved = false;
    const auto& overrides = EnglishInitialisms::letterNameOverrides();

    for (const auto& token : tokens) {
        if (token.empty()) continue;
        const auto characters = tts_text::graphemes(token);
        bool allPunctuation = !characters.empty();
        for (const auto& c : characters) allPunctuation = allPunctuation && punctuationSet().count(c) > 0;
        if (allPunctuation) {
            output.push_back(token);
            resolved = true;
            continue;
        }
        if (overrides.count(token)) {
            if (auto spelled = spellAsLetterNames(token)) {
                output.push_back(*spelled);
                ++lexiconHits;
                resolved = true;
                continue;
            }
            logger_.notice("Letter-name override '" + token +
                           "' unspellable (missing per-letter lexicon entries); falling back to the bundled pronunciation");
        }
        if (auto entry = lookupLexicon(token); entry && !entry->empty()) {
            output.push_back(expandMisakiShorthand(join(*entry)));
            ++lexiconHits;
            resolved = true;
            continue;
        }
        bool shortCapitals = characters.size() >= 2 && characters.size() <= 5;
        for (const auto& c : characters) shortCapitals = shortCapitals && c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z';
        if (shortCapitals) {
            if (auto spelled = spellAsLetterNames(token)) {
                output.push_back(*spelled);
                ++lexiconHits;
                resolved = true;
                continue;
            }
        }
        try {
            const auto phonemes = g2p_(token);
            if (phonemes && !phonemes->empty()) {
                output.push_back(expandMisakiShorthand(join(*phonemes)));
                ++modelFallbacks;
                resolved = true;
            } else {
                logger_.notice("G2P returned nil for '" + token + "'; passing graphemes");
                output.push_back(token);
            }
        } catch (const std::exception& e) {
            logger_.warning("G2P failed for '" + token + "': " + e.what() + "; passing graphemes");
            output.push_back(token);
        }
    }
    if (!wordToPhonemes_.empty())
        logger_.debug("Phonemized " + std::to_string(tokens.size()) + " tokens \u2014 lexicon hits: " +
                      std::to_string(lexiconHits) + ", G2P fallback: " + std::to_string(modelFallbacks));
    if (!resolved)
        throw StyleTTS2Error::phonemizationFailed("no words resolved by lexicon or G2P (input='" +
                                                  firstCharacters(text, 40) + "')");
    return join(output, " ");
}

std::vector<std::int32_t> StyleTTS2Phonemizer::encode(const std::string& text) const {
    return StyleTTS2TextCleaner::encode(phonemize(text), true);
}

std::vector<std::string> StyleTTS2Phonemizer::splitWords(const std::string& text) {
    std::vector<std::string> tokens;
    std::string buffer;
    auto flush = [&] {
        if (!buffer.empty()) tokens.push_back(std::move(buffer));
        buffer.clear();
    };
    for (const auto& character : tts_text::graphemes(text)) {
        const UChar32 c = firstScalar(character);
        if (u_isUWhiteSpace(c)) {
            flush();
        } else if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                   u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE || c == '\'' || c == '-') {
            buffer += character;
        } else {
            flush();
            tokens.push_back(character);
        }
    }
    flush();
    return tokens;
}

std::optional<std::vector<std::string>> StyleTTS2Phonemizer::lookupLexicon(const std::string& word) const {
    if (!caseSensitiveWordToPhonemes_.empty())
        if (auto it = caseSensitiveWordToPhonemes_.find(word); it != caseSensitiveWordToPhonemes_.end())
            return it->second;
    const std::string key = normalizeKey(word);
    if (key.empty()) return std::nullopt;
    if (!caseSensitiveWordToPhonemes_.empty())
        if (auto it = caseSensitiveWordToPhonemes_.find(key); it != caseSensitiveWordToPhonemes_.end())
            return it->second;
    if (!wordToPhonemes_.empty())
        if (auto it = wordToPhonemes_.find(key); it != wordToPhonemes_.end()) return it->second;
    return std::nullopt;
}

std::string StyleTTS2Phonemizer::normalizeKey(const std::string& word) {
    auto s = icu::UnicodeString::fromUTF8(word);
    s.toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        const auto mask = U_GET_GC_MASK(c);
        if ((mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0 || c == '\'') kept.append(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

std::optional<std::string> StyleTTS2Phonemizer::spellAsLetterNames(const std::string& word) const {
    if (caseSensitiveWordToPhonemes_.empty() || word.empty()) return std::nullopt;
    std::vector<std::string> letters;
    for (const auto& character : tts_text::graphemes(word)) {
        auto it = caseSensitiveWordToPhonemes_.find(character);
        if (it == caseSensitiveWordToPhonemes_.end() || it->second.empty()) return std::nullopt;
        letters.push_back(expandMisakiShorthand(join(it->second)));
    }
    if (letters.empty()) return std::nullopt;
    return join(letters, " ");
}

std::string StyleTTS2Phonemizer::expandMisakiShorthand(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const auto& character : tts_text::graphemes(text)) {
        if (auto it = shorthand().find(character); it != shorthand().end()) out += it->second;
        else out += character;
    }
    return out;
}

}  // namespace ostrel
