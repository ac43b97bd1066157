#include "speech/TTS/KokoroAne/G2P/English/KokoroAneEnglishPhonemizer.hpp"

#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/KokoroAneText.hpp"
#include "speech/TTS/Shared/EnglishTextNormalizer.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel {

namespace {

using namespace kokoro_ane_text;

const AppLogger& logger() {
    static const AppLogger log("KokoroAneEnglishPhonemizer");
    return log;
}

const std::set<std::string>& smartApostrophes() {
    static const std::set<std::string> s{"\u2019", "\u2018", "\u02BC"};
    return s;
}

const std::set<std::string>& knownLeadingApostropheWords() {
    static const std::set<std::string> s{"'cause", "'em", "'til", "'tis", "'twas", "'twere"};
    return s;
}

bool isLetterOrNumber(const std::string& c) { return isLetter(c) || isNumber(c); }

std::string concatenated(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& t : tokens) out += t;
    return out;
}

std::string trimmed(const std::string& text) {
    const auto chars = tts_text::graphemes(text);
    std::size_t b = 0, e = chars.size();
    while (b < e && isWhitespace(chars[b])) ++b;
    while (e > b && isWhitespace(chars[e - 1])) --e;
    std::string out;
    for (std::size_t i = b; i < e; ++i) out += chars[i];
    return out;
}

}  // namespace

std::string KokoroAneEnglishPhonemizer::normalizeApostrophes(const std::string& text) {
    const auto chars = tts_text::graphemes(text);
    bool any = false;
    for (const auto& c : chars) any = any || smartApostrophes().count(c) > 0;
    if (!any) return text;
    std::string out;
    for (const auto& c : chars) out += smartApostrophes().count(c) ? std::string("'") : c;
    return out;
}

bool KokoroAneEnglishPhonemizer::startsKnownLeadingApostropheWord(const std::vector<std::string>& characters,
                                                                  std::size_t index) {
    std::size_t i = index + 1;
    if (i >= characters.size() || !isLetter(characters[i])) return false;
    std::string run;
    while (i < characters.size() && isLetter(characters[i])) run += characters[i++];
    return knownLeadingApostropheWords().count("'" + lowercased(run)) > 0;
}

std::vector<std::string> KokoroAneEnglishPhonemizer::splitWords(const std::string& text) {
    const auto chars = tts_text::graphemes(text);
    std::vector<std::string> tokens;
    std::string word;
    auto emit = [&] {
        if (!word.empty()) tokens.push_back(std::move(word));
        word.clear();
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string& c = chars[i];
        if (isWhitespace(c)) {
            emit();
        } else if (c == "'") {
            if (!word.empty()) {
                if (i + 1 < chars.size() && isLetterOrNumber(chars[i + 1])) {
                    word += c;
                } else {
                    emit();
                    tokens.push_back("'");
                }
            } else if (startsKnownLeadingApostropheWord(chars, i)) {
                word = "'";
            } else {
                tokens.push_back("'");
            }
        } else if (isLetterOrNumber(c) || c == "-") {
            word += c;
        } else {
            emit();
            tokens.push_back(c);
        }
    }
    emit();
    return tokens;
}

std::string KokoroAneEnglishPhonemizer::normalizeKey(const std::string& token) {
    return lettersDigitsAndApostrophes(lowercased(token));
}

std::optional<std::string> KokoroAneEnglishPhonemizer::spellAsLetterNames(const std::string& word) const {
    const auto chars = tts_text::graphemes(word);
    if (chars.empty()) return std::nullopt;
    std::vector<std::string> letters;
    for (const auto& c : chars) {
        const auto it = caseSensitiveWordToPhonemes.find(c);
        if (it == caseSensitiveWordToPhonemes.end() || it->second.empty()) return std::nullopt;
        letters.push_back(concatenated(it->second));
    }
    return tts_text::join(letters, " ");
}

std::optional<std::string> KokoroAneEnglishPhonemizer::resolveHyphenatedCompound(const std::string& word,
                                                                               const Fallback& fallback) const {
    const auto pieces = tts_text::splitDropEmpty(word, '-');
    if (pieces.size() < 2) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& piece : pieces) {
        const auto resolved = resolveWord(piece, fallback);
        if (!resolved || resolved->empty()) return std::nullopt;
        parts.push_back(*resolved);
    }
    return tts_text::join(parts, " ");
}

std::optional<std::string> KokoroAneEnglishPhonemizer::resolveWord(const std::string& word,
                                                                 const Fallback& fallback) const {
    const std::string key = normalizeKey(word);
    const std::string lower = lowercased(word);

    if (const auto it = customLexicon.find(word); it != customLexicon.end()) return it->second;
    if (const auto it = customLexicon.find(key); it != customLexicon.end()) return it->second;

    if (EnglishInitialisms::letterNameOverrides().count(word)) {
        if (auto spelled = spellAsLetterNames(word)) return spelled;
        logger().warning("Letter-name override '" + word + "' unspellable (missing per-letter lexicon entries); " +
                         "falling back to the bundled pronunciation");
    }

    const std::vector<std::string>* entry = nullptr;
    if (auto it = caseSensitiveWordToPhonemes.find(word); it != caseSensitiveWordToPhonemes.end()) entry = &it->second;
    else if (auto it2 = caseSensitiveWordToPhonemes.find(key); it2 != caseSensitiveWordToPhonemes.end())
        entry = &it2->second;
    else if (auto it3 = wordToPhonemes.find(lower); it3 != wordToPhonemes.end()) entry = &it3->second;
    else if (auto it4 = wordToPhonemes.find(key); it4 != wordToPhonemes.end()) entry = &it4->second;
    if (entry && !entry->empty()) return concatenated(*entry);

    const auto chars = tts_text::graphemes(word);
    if (chars.size() >= 2 && chars.size() <= 5) {
        bool capitals = true;
        for (const auto& c : chars) capitals = capitals && c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z';
        if (capitals)
            if (auto spelled = spellAsLetterNames(word)) return spelled;
    }

    if (word.find('-') != std::string::npos)
        if (auto compound = resolveHyphenatedCompound(word, fallback)) return compound;

    if (!key.empty() && fallback) {
        std::optional<std::vector<std::string>> tokens;
        try {
            tokens = fallback(key);
        } catch (const std::exception& e) {
            logger().warning("G2P failed on word '" + key + "': " + e.what());
            throw;
        }
        if (tokens && !tokens->empty()) return concatenated(*tokens);
        logger().warning("G2P returned nil for word '" + key + "' \u2014 skipping");
        return std::nullopt;
    }
    return std::nullopt;
}

std::string KokoroAneEnglishPhonemizer::phonemize(const std::string& text, const Fallback& fallback) const {
    const std::string input = trimmed(text);
    if (input.empty()) throw KokoroAneError::inputProcessingFailed("(empty input)");
    std::vector<std::string> parts;
    for (const auto& token : splitWords(normalizeApostrophes(input))) {
        const auto chars = tts_text::graphemes(token);
        if (chars.size() == 1 && !isLetterOrNumber(token)) {
            if (!allowedPunctuation.count(token)) continue;
            if (parts.empty()) parts.push_back(token);
            else parts.back() += token;
            continue;
        }
        if (auto resolved = resolveWord(token, fallback)) parts.push_back(std::move(*resolved));
    }
    const std::string joined = tts_text::join(parts, " ");
    if (joined.empty()) throw KokoroAneError::inputProcessingFailed("produced no phonemes for input '" + input + "'");
    return joined;
}

}  // namespace ostrel
