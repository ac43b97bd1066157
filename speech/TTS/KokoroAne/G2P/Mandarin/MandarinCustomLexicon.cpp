#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinCustomLexicon.hpp"

#include <algorithm>
#include <set>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinBopomofoMap.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"

namespace ostrel {

namespace {

constexpr const char* kPrefix = "MandarinCustomLexicon: ";

KokoroAneError failure(const std::string& text) { return KokoroAneError::inputProcessingFailed(kPrefix + text); }

// Every character the Kokoro Mandarin vocabulary reads in a bopomofo token.
const std::set<std::string>& allowedBopomofo() {
    static const std::set<std::string> set = [] {
        std::set<std::string> out;
        auto addAll = [&](const std::string& text) {
            for (const auto& c : mandarin_text::characters(text)) out.insert(c);
        };
        for (const auto& [name, letter] : MandarinBopomofoMap::initialMap()) addAll(letter);
        for (const auto& [name, letter] : MandarinBopomofoMap::finalMap()) addAll(letter);
        for (const char* digit : {"1", "2", "3", "4", "5"}) out.insert(digit);
        for (const auto& p : MandarinBopomofoMap::allowedPunctuation()) addAll(p);
        return out;
    }();
    return set;
}

MandarinCustomLexicon::Token parseToken(const std::string& word, const std::string& token) {
    if (token.empty()) throw failure("'" + word + "' has an empty token");
    if (token[0] == '@') {
        const std::string rest = token.substr(1);
        if (rest.empty()) throw failure("'" + word + "' has a bare '@' token");
        for (const auto& c : mandarin_text::characters(rest))
            if (!allowedBopomofo().count(c))
                throw failure("'" + word + "' bopomofo token contains char '" + c + "' that is not in the v1.1-zh vocab");
        return MandarinCustomLexicon::Token::bopomofo(rest);
    }
    const auto syllable = MandarinPinyinNormalizer::parseDigitForm(token);
    if (!syllable)
        throw failure("'" + word + "' has invalid pinyin token '" + token + "' (expected base+tone-digit, e.g. 'zi4')");
    if (!MandarinBopomofoMap::encode(syllable->base, syllable->tone, false))
        throw failure("'" + word + "' token '" + token + "' parsed but MandarinBopomofoMap can't encode it");
    return MandarinCustomLexicon::Token::syllable({syllable->base, syllable->tone, false});
}

// Fields split at runs of whitespace (line breaks included).
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string current;
    for (const char32_t c : mandarin_text::scalars(line)) {
        const std::string s = mandarin_text::utf8(c);
        if (mandarin_text::isWhitespace(s)) {
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
        } else {
            current += s;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

}  // namespace

MandarinCustomLexicon::MandarinCustomLexicon(std::unordered_map<std::string, Tokens> entries) {
    entries_.reserve(entries.size());
    for (auto& [word, tokens] : entries) entries_[mandarin_text::nfc(word)] = std::move(tokens);
    for (const auto& [word, tokens] : entries_)
        maxKeyCharCount_ = std::max(maxKeyCharCount_, static_cast<int>(mandarin_text::characters(word).size()));
}

const MandarinCustomLexicon& MandarinCustomLexicon::empty() {
    static const MandarinCustomLexicon lexicon;
    return lexicon;
}

MandarinCustomLexicon MandarinCustomLexicon::fromTokenStrings(
    const std::map<std::string, std::vector<std::string>>& entries) {
    std::unordered_map<std::string, Tokens> parsed;
    for (const auto& [word, tokens] : entries) {
        if (word.empty()) throw failure("empty word");
        if (tokens.empty()) throw failure("'" + word + "' has no tokens");
        Tokens out;
        out.reserve(tokens.size());
        for (const auto& token : tokens) out.push_back(parseToken(word, token));
        parsed[word] = std::move(out);
    }
    return MandarinCustomLexicon(std::move(parsed));
}

MandarinCustomLexicon MandarinCustomLexicon::parse(const std::string& text) {
    std::map<std::string, std::vector<std::string>> entries;
    std::size_t begin = 0;
    int number = 0;
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        ++number;
        const std::string line = mandarin_text::trimBlanks(text.substr(begin, end - begin));
        begin = end + 1;
        if (line.empty() || line[0] == '#') continue;
        auto parts = fields(line);
        if (parts.size() < 2) throw failure("line " + std::to_string(number) + " has no tokens: '" + line + "'");
        const std::string word = parts.front();
        if (entries.count(word)) throw failure("duplicate word '" + word + "' on line " + std::to_string(number));
        entries[word] = std::vector<std::string>(parts.begin() + 1, parts.end());
    }
    return fromTokenStrings(entries);
}

MandarinCustomLexicon MandarinCustomLexicon::load(const std::filesystem::path& file) {
    const std::string bytes = mandarin_text::readWholeFile(file);
    if (!mandarin_text::isValidUtf8(bytes)) throw failure("file is not valid UTF-8 at " + file.string());
    return parse(bytes);
}

MandarinCustomLexicon MandarinCustomLexicon::merged(const MandarinCustomLexicon& other) const {
    auto entries = entries_;
    for (const auto& [word, tokens] : other.entries_) entries[word] = tokens;
    return MandarinCustomLexicon(std::move(entries));
}

std::optional<MandarinCustomLexicon::Match> MandarinCustomLexicon::longestMatch(
    const std::vector<std::string>& characters, std::size_t start) const {
    if (entries_.empty() || start >= characters.size()) return std::nullopt;
    const int longest = std::min(static_cast<int>(characters.size() - start), maxKeyCharCount_);
    for (int length = longest; length >= 1; --length) {
        std::string key;
        for (int k = 0; k < length; ++k) key += characters[start + static_cast<std::size_t>(k)];
        if (const auto it = entries_.find(mandarin_text::nfc(key)); it != entries_.end())
            return Match{length, it->second};
    }
    return std::nullopt;
}

}  // namespace ostrel
