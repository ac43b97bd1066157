#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinPinyinDict.hpp"

#include <algorithm>
#include <stdexcept>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"

namespace ostrel {

namespace {

std::uint8_t byteAt(const std::string& b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

// Reads n length-prefixed UTF-8 readings from q on; `what` names the file in the details.
MandarinPinyinDict::Readings readReadings(const std::string& b, std::size_t& q, unsigned n, const std::string& what) {
    MandarinPinyinDict::Readings out;
    out.reserve(n);
    for (unsigned k = 0; k < n; ++k) {
        if (q >= b.size()) throw MandarinPinyinDict::LoadError(what + " pinyin");
        const std::size_t length = byteAt(b, q);
        if (q + 1 + length > b.size()) throw MandarinPinyinDict::LoadError(what + " pinyin payload");
        std::string reading = b.substr(q + 1, length);
        if (!mandarin_text::isValidUtf8(reading)) throw MandarinPinyinDict::LoadError(what + " pinyin utf8");
        out.push_back(std::move(reading));
        q += 1 + length;
    }
    return out;
}

void appendReadings(std::string& out, const MandarinPinyinDict::Readings& readings) {
    if (readings.size() > 255) throw std::invalid_argument("more than 255 readings");
    out += static_cast<char>(readings.size());
    for (const auto& r : readings) {
        if (r.size() > 255) throw std::invalid_argument("reading longer than 255 bytes: " + r);
        out += static_cast<char>(r.size());
        out += r;
    }
}

}  // namespace

MandarinPinyinDict::MandarinPinyinDict(Phrases phrases, Singles singles)
    : singles_(std::move(singles)) {
    phrases_.reserve(phrases.size());
    for (auto& [key, readings] : phrases) phrases_[mandarin_text::nfc(key)] = std::move(readings);
    for (const auto& [key, readings] : phrases_)
        maxPhraseCharCount_ = std::max(maxPhraseCharCount_, static_cast<int>(mandarin_text::characters(key).size()));
}

MandarinPinyinDict::Singles MandarinPinyinDict::parseSingles(const std::string& b) {
    Singles out;
    std::size_t p = 0;
    while (p < b.size()) {
        if (b.size() - p < 5) throw LoadError("singles");
        const std::uint32_t codePoint = byteAt(b, p) | (byteAt(b, p + 1) << 8) | (byteAt(b, p + 2) << 16) |
                                        (static_cast<std::uint32_t>(byteAt(b, p + 3)) << 24);
        const unsigned n = byteAt(b, p + 4);
        std::size_t q = p + 5;
        out[codePoint] = readReadings(b, q, n, "singles");
        p = q;
    }
    return out;
}

MandarinPinyinDict::Phrases MandarinPinyinDict::parsePhrases(const std::string& b) {
    Phrases out;
    std::size_t p = 0;
    while (p < b.size()) {
        if (b.size() - p < 3) throw LoadError("phrases");
        const std::size_t keyLength = byteAt(b, p) | (byteAt(b, p + 1) << 8);
        const std::size_t e = p + 2 + keyLength;
        if (e + 1 > b.size()) throw LoadError("phrases payload");
        std::string key = b.substr(p + 2, keyLength);
        if (!mandarin_text::isValidUtf8(key)) throw LoadError("phrases utf8");
        const unsigned n = byteAt(b, e);
        std::size_t q = e + 1;
        out[std::move(key)] = readReadings(b, q, n, "phrases");
        p = q;
    }
    return out;
}

MandarinPinyinDict MandarinPinyinDict::load(const std::filesystem::path& singlesFile,
                                            const std::filesystem::path& phrasesFile) {
    const std::string singleBytes = mandarin_text::readWholeFile(singlesFile);
    const std::string phraseBytes = mandarin_text::readWholeFile(phrasesFile);
    auto singles = parseSingles(singleBytes);
    auto phrases = parsePhrases(phraseBytes);
    return MandarinPinyinDict(std::move(phrases), std::move(singles));
}

std::string MandarinPinyinDict::encodeSingles(const Singles& singles) {
    std::vector<std::uint32_t> keys;
    for (const auto& [key, readings] : singles) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (const auto key : keys) {
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((key >> shift) & 0xFF);
        appendReadings(out, singles.at(key));
    }
    return out;
}

std::string MandarinPinyinDict::encodePhrases(const Phrases& phrases) {
    std::vector<std::string> keys;
    for (const auto& [key, readings] : phrases) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (const auto& key : keys) {
        if (key.size() > 0xFFFF) throw std::invalid_argument("phrase key longer than 65,535 bytes");
        out += static_cast<char>(key.size() & 0xFF);
        out += static_cast<char>((key.size() >> 8) & 0xFF);
        out += key;
        appendReadings(out, phrases.at(key));
    }
    return out;
}

}  // namespace ostrel
