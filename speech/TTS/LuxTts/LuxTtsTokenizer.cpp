#include "speech/TTS/LuxTts/LuxTtsTokenizer.hpp"

#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/LuxTts/LuxTtsError.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger log("LuxTtsTokenizer");
    return log;
}

bool parseId(const std::string& s, std::int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    // Accumulate toward the sign so that INT64_MIN is reachable.
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        const int d = s[i] - '0';
        if (negative) {
            if (v < (INT64_MIN + d) / 10) return false;
            v = v * 10 - d;
        } else {
            if (v > (INT64_MAX - d) / 10) return false;
            v = v * 10 + d;
        }
    }
    value = v;
    return true;
}

// The UTF-8 scalars of a string; an invalid byte counts as one symbol.
std::vector<std::string> scalars(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + n > s.size()) n = 1;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

LuxTtsTokenizer::LuxTtsTokenizer(const std::filesystem::path& tokensFileURL) {
    std::ifstream in(tokensFileURL, std::ios::binary);
    if (!in) throw LuxTtsError::tokenizerFailed("cannot read " + tokensFileURL.string() + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    parse(text.str());
}

LuxTtsTokenizer LuxTtsTokenizer::fromText(const std::string& text) {
    LuxTtsTokenizer t;
    t.parse(text);
    return t;
}

void LuxTtsTokenizer::parse(const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::size_t tab = line.find('\t');
        std::int64_t id = 0;
        if (tab == std::string::npos || tab + 1 == line.size() || !parseId(line.substr(tab + 1), id))
            throw LuxTtsError::tokenizerFailed("malformed tokens.txt line: " + line);
        const std::string token = line.substr(0, tab);
        if (!tokenToId_.emplace(token, id).second) throw LuxTtsError::tokenizerFailed("duplicate token: " + token);
    }
    const auto pad = tokenToId_.find("_");
    if (pad == tokenToId_.end()) throw LuxTtsError::tokenizerFailed("tokens.txt has no pad token '_'");
    padId_ = pad->second;
}

std::vector<std::int64_t> LuxTtsTokenizer::tokenIds(const std::string& phonemes) const {
    const auto symbols = scalars(phonemes);
    std::vector<std::int64_t> ids;
    ids.reserve(symbols.size());
    std::set<std::string> skipped;
    for (const auto& s : symbols) {
        const auto it = tokenToId_.find(s);
        if (it != tokenToId_.end())
            ids.push_back(it->second);
        else
            skipped.insert(s);
    }
    if (!skipped.empty()) {
        std::string list;
        for (const auto& s : skipped) list += (list.empty() ? "" : " ") + s;
        logger().warning("Skipped OOV phoneme tokens: " + list);
    }
    return ids;
}

std::vector<std::int64_t> LuxTtsTokenizer::tokenIds(const std::vector<std::string>& tokens) const {
    std::vector<std::int64_t> ids;
    for (const auto& t : tokens)
        if (const auto it = tokenToId_.find(t); it != tokenToId_.end()) ids.push_back(it->second);
    return ids;
}

}  // namespace ostrel
