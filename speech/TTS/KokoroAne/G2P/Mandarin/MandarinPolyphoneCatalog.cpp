#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinPolyphoneCatalog.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"

namespace ostrel {

MandarinPolyphoneCatalog::MandarinPolyphoneCatalog(const std::string& text) {
    std::map<std::string, std::vector<std::string>> readingsByChar;
    std::set<std::string> readings;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
        const std::string piece = text.substr(begin, end - begin);
        begin = end + 1;
        const std::string line = mandarin_text::trimBlanks(piece);
        if (line.empty() || line[0] == '#') continue;
        const std::size_t separator = line.find_first_of("\t ");
        if (separator == std::string::npos)
            throw LoadError("expected '<hanzi><sep><bopomofo>', got '" + line + "'");
        const std::string character = mandarin_text::nfc(line.substr(0, separator));
        if (mandarin_text::characters(character).size() != 1)
            throw LoadError("expected single hanzi in column 1, got '" + character + "'");
        const std::string reading = mandarin_text::trimBlanks(line.substr(separator + 1));
        if (reading.empty()) throw LoadError("empty bopomofo for '" + character + "'");
        if (!readingsByChar.count(character)) chars_.push_back(character);
        readings.insert(reading);
        readingsByChar[character].push_back(reading);
    }
    // Class order: readings compared scalar by scalar in composed form (UTF-8 byte order is
    // scalar order).
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const auto& r : readings) keyed.emplace_back(mandarin_text::nfc(r), r);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::unordered_map<std::string, int> position;
    for (const auto& [key, reading] : keyed) {
        position[reading] = static_cast<int>(labels_.size());
        labels_.push_back(reading);
    }
    for (std::size_t i = 0; i < chars_.size(); ++i) {
        charIndex_[chars_[i]] = static_cast<int>(i);
        auto& list = candidatesByChar_[chars_[i]];
        for (const auto& reading : readingsByChar[chars_[i]]) {
            const int index = position[reading];
            if (std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
        }
    }
}

MandarinPolyphoneCatalog MandarinPolyphoneCatalog::load(const std::filesystem::path& file) {
    const std::string bytes = mandarin_text::readWholeFile(file);
    if (!mandarin_text::isValidUtf8(bytes))
        throw platform::Error("The file \u201C" + file.filename().string() +
                              "\u201D couldn\u2019t be opened because it isn\u2019t in the correct format.");
    return MandarinPolyphoneCatalog(bytes);
}

const std::vector<int>* MandarinPolyphoneCatalog::candidates(const std::string& character) const {
    const auto it = candidatesByChar_.find(mandarin_text::nfc(character));
    return it == candidatesByChar_.end() ? nullptr : &it->second;
}

std::optional<std::string> MandarinPolyphoneCatalog::bopomofo(int label) const {
    if (label < 0 || static_cast<std::size_t>(label) >= labels_.size()) return std::nullopt;
    return labels_[static_cast<std::size_t>(label)];
}

std::optional<std::string> MandarinPolyphoneCatalog::bopomofoDigitForm(int label) const {
    const auto reading = bopomofo(label);
    if (!reading) return std::nullopt;
    return toneDigitForm(*reading);
}

std::string MandarinPolyphoneCatalog::toneDigitForm(const std::string& reading) {
    if (reading.empty()) return reading;
    const auto chars = mandarin_text::characters(reading);
    const std::string& last = chars.back();
    const std::string stem = reading.substr(0, reading.size() - last.size());
    if (last == "ˊ") return stem + "2";
    if (last == "ˇ") return stem + "3";
    if (last == "ˋ") return stem + "4";
    if (last == "˙") return stem + "5";
    return reading + "1";
}

}  // namespace ostrel
