#include "tn/en/Whitelist.hpp"

#include <string>
#include <unordered_map>

namespace lexnorm::tn::en::whitelist {
namespace {

const std::unordered_map<std::string_view, std::string_view>& table() {
    static const std::unordered_map<std::string_view, std::string_view> kTable = {
        {"Dr.", "doctor"}, {"Dr", "doctor"}, {"Mrs.", "misses"}, {"Mrs", "misses"},
        {"Mr.", "mister"}, {"Mr", "mister"}, {"Ms.", "miss"}, {"Ms", "miss"},
        {"St.", "saint"}, {"St", "saint"}, {"Prof.", "professor"}, {"Jr.", "junior"},
        {"Sr.", "senior"}, {"Gen.", "general"}, {"Gov.", "governor"}, {"Sgt.", "sergeant"},
        {"Capt.", "captain"}, {"Lt.", "lieutenant"}, {"Rev.", "reverend"}, {"tv", "TV"},
        {"401(k)", "four oh one k"}, {"e.g.", "for example"}, {"i.e.", "that is"},
        {"etc.", "et cetera"}, {"vs.", "versus"}, {"vs", "versus"}, {"ft.", "feet"},
        {"in.", "inches"}, {"oz.", "ounces"}, {"lb.", "pounds"}, {"lbs.", "pounds"},
        {"Ave.", "avenue"}, {"Blvd.", "boulevard"}, {"Dept.", "department"},
        {"Inc.", "incorporated"}, {"Corp.", "corporation"}, {"Ltd.", "limited"},
        {"Co.", "company"}, {"No.", "number"}, {"approx.", "approximately"}, {"ssn", "SSN"},
    };
    return kTable;
}

}  // namespace

Answer merge_initials(std::string_view text) {
    // ". U.S." is the end of one sentence and initials after it, not one group of initials.
    if (text.empty() || !isAsciiUpper(text[0])) return std::nullopt;
    // Each initial takes one full stop; a second one after it ("U.K.. Really") is the sentence's,
    // and the initials end before it.
    if (text.find("..") != std::string_view::npos) return std::nullopt;
    std::string letters;
    std::size_t pieces = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '.' && text[i] != ' ') continue;
        const std::string_view piece = text.substr(start, i - start);
        start = i + 1;
        if (piece.empty()) continue;
        if (piece.size() != 1 || !isAsciiUpper(piece[0])) return std::nullopt;
        letters.push_back(piece[0]);
        ++pieces;
    }
    if (pieces < 2) return std::nullopt;
    return letters;
}

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    const auto& t_ = table();
    if (auto it = t_.find(t); it != t_.end()) return std::string(it->second);
    if (t.find('.') != std::string_view::npos) return merge_initials(t);
    return std::nullopt;
}

}  // namespace lexnorm::tn::en::whitelist
