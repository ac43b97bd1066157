#include "speech/TTS/LuxTts/G2p/LuxTtsG2p.hpp"

#include "platform/Environment.hpp"
#include "speech/TTS/LuxTts/G2p/LuxTtsG2pUnicode.hpp"
#include "speech/TTS/LuxTts/LuxTtsError.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#ifndef OSTREL_RESOURCE_DIR
#define OSTREL_RESOURCE_DIR "speech/Resources"
#endif

namespace fs = std::filesystem;

namespace ostrel {

namespace {

namespace U = luxtts_unicode;

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw fs::filesystem_error("could not read file", path, std::make_error_code(std::errc::no_such_file_or_directory));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool validUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

const std::u32string kVowels = U"aeiouæɑɐɔəɛɜɪʊʌʉɒɚᵻ";
bool isVowel(char32_t c) { return kVowels.find(c) != std::u32string::npos; }

}  // namespace

std::string LuxTtsG2p::inflateRaw(const std::string& compressed) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw LuxTtsError::tokenizerFailed("cannot decompress lexicon: zlib init failed");
    std::string out;
    char buffer[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            const std::string message = z.msg ? z.msg : "corrupt or truncated stream";
            inflateEnd(&z);
            throw LuxTtsError::tokenizerFailed("cannot decompress lexicon: " + message);
        }
        out.append(buffer, sizeof buffer - z.avail_out);
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            throw LuxTtsError::tokenizerFailed("cannot decompress lexicon: truncated stream");
        }
    }
    inflateEnd(&z);
    return out;
}

std::string LuxTtsG2p::deflateRaw(const std::string& plain) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

fs::path LuxTtsG2p::resourceFolder() {
    if (const auto dir = platform::Environment::process().value("OSTREL_RESOURCE_DIR"); dir && !dir->empty()) return *dir;
    return OSTREL_RESOURCE_DIR;
}

LuxTtsG2p::LuxTtsG2p() {
    const fs::path folder = resourceFolder() / "LuxTts";
    const fs::path lexicon = folder / "luxtts_en_us_lexicon.tsv.zz";
    const fs::path aux = folder / "luxtts_en_us_g2p_aux.json";
    std::error_code ec;
    if (!fs::exists(lexicon, ec) || !fs::exists(aux, ec)) throw LuxTtsError::tokenizerFailed("bundled G2P resources missing");
    *this = LuxTtsG2p(lexicon, aux);
}

LuxTtsG2p::LuxTtsG2p(const fs::path& lexiconURL, const fs::path& auxURL) {
    const std::string compressed = readWhole(lexiconURL);
    const std::string text = inflateRaw(compressed);
    if (!validUtf8(text)) throw LuxTtsError::tokenizerFailed("lexicon is not UTF-8");
    const std::string aux = readWhole(auxURL);
    parseLexicon(text);
    parseAux(aux);
}

LuxTtsG2p::LuxTtsG2p(const std::string& lexiconTsv, const std::string& auxJson, int) {
    if (!validUtf8(lexiconTsv)) throw LuxTtsError::tokenizerFailed("lexicon is not UTF-8");
    parseLexicon(lexiconTsv);
    parseAux(auxJson);
}

LuxTtsG2p LuxTtsG2p::fromText(const std::string& lexiconTsv, const std::string& auxJson) {
    return LuxTtsG2p(lexiconTsv, auxJson, 0);
}

void LuxTtsG2p::parseLexicon(const std::string& text) {
    entries_.reserve(140000);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::size_t p = 0;
        while (true) {
            const std::size_t tab = line.find('\t', p);
            fields.push_back(line.substr(p, tab == std::string::npos ? std::string::npos : tab - p));
            if (tab == std::string::npos) break;
            p = tab + 1;
        }
        if (fields.size() < 2) continue;
        auto optional = [&](std::size_t i) -> std::optional<std::string> {
            if (i >= fields.size() || fields[i].empty()) return std::nullopt;
            return fields[i];
        };
        Row row{fields[1], optional(2), optional(3), optional(4), optional(5), optional(6), optional(7)};
        entries_[fields[0]] = std::move(row);
    }
}

void LuxTtsG2p::parseAux(const std::string& text) {
    const auto root = nlohmann::json::parse(text);
    const auto malformed = [] { return LuxTtsError::tokenizerFailed("malformed G2P aux JSON"); };
    if (!root.is_object()) throw malformed();
    for (const char* member : {"phrases", "homographs", "flag_sets", "letters"})
        if (!root.contains(member) || !root[member].is_object()) throw malformed();
    auto str = [](const nlohmann::json& o, const char* key) -> std::optional<std::string> {
        const auto it = o.find(key);
        if (it == o.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    for (const auto& [key, value] : root["phrases"].items()) {
        if (!value.is_object()) throw malformed();
        PhraseEntry e;
        e.mid = str(value, "mid");
        e.midcap = str(value, "midcap");
        e.final = str(value, "final");
        e.vowel = str(value, "vowel");
        e.start = str(value, "start");
        e.startcap = str(value, "startcap");
        e.rvar = str(value, "r");
        if (const auto flags = value.find("flags"); flags != value.end() && flags->is_array())
            for (const auto& f : *flags)
                if (f.is_string() && f.get<std::string>() == "$atend") e.atEndOnly = true;
        e.flagWords = tts_text::splitDropEmpty(key, ' ');
        maxPhraseLength_ = std::max(maxPhraseLength_, static_cast<int>(e.flagWords.size()));
        phrases_[key] = std::move(e);
    }
    for (const auto& [word, forms] : root["homographs"].items()) {
        if (!forms.is_object()) throw malformed();
        auto& map = homographs_[word];
        for (const auto& [flag, pron] : forms.items())
            if (pron.is_string()) map[flag] = pron.get<std::string>();
    }
    auto set = [&](const char* name) {
        std::set<std::string> out;
        const auto& sets = root["flag_sets"];
        if (const auto it = sets.find(name); it != sets.end()) {
            if (!it->is_array()) throw malformed();
            for (const auto& w : *it)
                if (w.is_string()) out.insert(w.get<std::string>());
        }
        return out;
    };
    verbf_ = set("verbf");
    verbsf_ = set("verbsf");
    nounf_ = set("nounf");
    pastf_ = set("pastf");
    verbextend_ = set("verbextend");
    pauseWords_ = set("pause");
    for (const auto& w : set("brk")) pauseWords_.insert(w);
    allcapsWords_ = set("allcaps");
    for (const auto& w : set("abbrev")) allcapsWords_.erase(w);
    for (const auto& [letter, pron] : root["letters"].items())
        if (pron.is_string()) letters_[letter] = pron.get<std::string>();
}

// Word lookup and the fallbacks for unknown words.

std::optional<LuxTtsG2p::Row> LuxTtsG2p::lookup(const std::string& word) const {
    const std::string w = tts_text::replaceAll(word, "\u2019", "'");
    if (const auto it = entries_.find(w); it != entries_.end()) return it->second;
    if (const auto it = entries_.find(U::lower(w)); it != entries_.end()) return it->second;
    return std::nullopt;
}

std::string LuxTtsG2p::suffixS(const std::string& pronunciation) {
    if (pronunciation.empty()) return pronunciation;
    const char32_t last = U::toScalars(pronunciation).back();
    if (std::u32string(U"szʃʒ").find(last) != std::u32string::npos) return pronunciation + "ɪz";
    if (std::u32string(U"ptkfθsʃ").find(last) != std::u32string::npos) return pronunciation + "s";
    return pronunciation + "z";
}

std::string LuxTtsG2p::oovPron(const std::string& word) const {
    const std::string w = tts_text::replaceAll(U::lower(word), "\u2019", "'");
    for (const std::string ending : {"'s", "s'"}) {
        if (w.size() > ending.size() && w.compare(w.size() - ending.size(), ending.size(), ending) == 0) {
            const std::string base = w.substr(0, w.size() - ending.size());
            auto it = entries_.find(base);
            if (it == entries_.end()) it = entries_.find(U::lower(base));
            if (it != entries_.end()) return suffixS(it->second.mid);
        }
    }
    if (w.size() > 1 && w.back() == 's')
        if (const auto row = lookup(w.substr(0, w.size() - 1))) return suffixS(row->mid);
    const auto scalars = U::toScalars(word);
    if (scalars.size() > 1 && word == U::upper(word) && word.find('\'') == std::string::npos) return spellLetters(word);
    const auto parts = camelParts(word);
    if (parts.size() < 2) return spellLetters(word);
    std::vector<std::string> out;
    for (const auto& part : parts) {
        if (U::toScalars(part).size() == 1) {
            const auto it = letters_.find(U::lower(part));
            out.push_back(letterNameWithStress(it == letters_.end() ? "" : it->second, "ˈ"));
        } else if (const auto row = lookup(part)) {
            out.push_back(row->mid);
        } else {
            out.push_back(oovPron(part));
        }
    }
    return tts_text::join(out, " ");
}

std::vector<std::string> LuxTtsG2p::camelParts(const std::string& word) {
    const auto s = U::toScalars(word);
    std::vector<std::u32string> parts;
    std::u32string current;
    auto close = [&] {
        if (!current.empty()) parts.push_back(current);
        current.clear();
    };
    auto continues = [](char32_t c) { return U::isLower(c) || c == U'\''; };
    std::size_t i = 0;
    while (i < s.size()) {
        if (U::isUpper(s[i])) {
            close();
            std::size_t j = i;
            while (j < s.size() && U::isUpper(s[j])) ++j;
            if (j == s.size()) {
                parts.push_back(s.substr(i));
                i = j;
                break;
            }
            if (continues(s[j])) {
                if (j - i > 1) parts.push_back(s.substr(i, j - i - 1));
                current = s.substr(j - 1, 1);
                i = j;
                while (i < s.size() && continues(s[i])) current += s[i++];
                close();
            } else {
                parts.push_back(s.substr(i, j - i));
                i = j;
            }
        } else {
            current += s[i++];
            while (i < s.size() && continues(s[i])) current += s[i++];
            close();
        }
    }
    close();
    std::vector<std::string> out;
    for (const auto& p : parts)
        if (!p.empty()) out.push_back(U::toUtf8(p));
    return out;
}

std::string LuxTtsG2p::letterNameWithStress(const std::string& name, const std::string& mark) {
    std::u32string s;
    for (const char32_t c : U::toScalars(name))
        if (c != U'ˈ' && c != U'ˌ') s += c;
    const auto m = U::toScalars(mark);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (isVowel(s[i])) return U::toUtf8(s.substr(0, i) + m + s.substr(i));
    return U::toUtf8(m + s);
}

std::string LuxTtsG2p::spellLetters(const std::string& word) const {
    std::vector<char32_t> letters;
    for (const char32_t c : U::toScalars(U::lower(word)))
        if (U::isLetter(c)) letters.push_back(c);
    std::string out;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const auto it = letters_.find(U::toUtf8(letters[i]));
        out += letterNameWithStress(it == letters_.end() ? "" : it->second, i + 1 == letters.size() ? "ˈ" : "ˌ");
    }
    return out;
}

}  // namespace ostrel
