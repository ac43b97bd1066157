#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// Writes syllables in the Kokoro Mandarin phoneme alphabet: the initial's bopomofo letter,
// one character for the final (a CJK character for compound finals), ㄦ for erhua, then the
// tone digit.
struct MandarinBopomofoMap {
    // Initials in the order they are tried as prefixes, with their letters.
    static const std::vector<std::pair<std::string, std::string>>& initialMap();
    static const std::vector<std::pair<std::string, std::string>>& finalMap();
    // The 15 characters the pipeline keeps in the phoneme string.
    static const std::set<std::string>& allowedPunctuation();

    // None when the base has no encoding (empty, or a final outside the table).
    static std::optional<std::string> encode(const std::string& base, int tone, bool erhua);

    static std::string normalizePinyinForLookup(const std::string& base);
    static std::string sibilantIFix(const std::string& initial, const std::string& final);
};

}  // namespace ostrel
