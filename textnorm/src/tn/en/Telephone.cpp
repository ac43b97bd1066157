#include "tn/en/Telephone.hpp"

namespace lexnorm::tn::en::telephone {
namespace {

Answer parseLettered(std::string_view t) {
    if (t.find('-') == std::string_view::npos) return std::nullopt;
    for (char c : t)
        if (isAsciiLower(c)) return std::nullopt;
    const auto parts = splitAt(t, '-');
    if (parts.size() < 3) return std::nullopt;
    bool anyDigits = false, anyLetters = false;
    for (auto p : parts) {
        if (allDigits(p)) anyDigits = true;
        else if (allAsciiLetters(p)) anyLetters = true;
        else return std::nullopt;
    }
    if (!anyDigits || !anyLetters) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool digits = allDigits(parts[i]);
        if (digits) {
            const auto v = parseI64(parts[i]);
            if (!v) return std::nullopt;
            out += number_to_words(*v);
        } else {
            out += parts[i];
        }
        if (i + 1 < parts.size()) out += digits ? ", " : " ";
    }
    return out;
}

Answer parseDigits(std::string_view t) {
    std::size_t digits = 0;
    bool separator = false;
    for (char c : t) {
        if (isDigit(c)) ++digits;
        else if (c == ' ' || c == '(' || c == ')' || c == '-' || c == '.') separator = true;
        else if (c != '+') return std::nullopt;
    }
    if (digits < 7 || !separator) return std::nullopt;
    // A bracket or full stop at either end belongs to the sentence, so the
    // number must end in a digit and its parentheses must pair up.
    if (!isDigit(t.back())) return std::nullopt;
    bool open = false;
    for (char c : t) {
        if (c == '(') {
            if (open) return std::nullopt;
            open = true;
        } else if (c == ')') {
            if (!open) return std::nullopt;
            open = false;
        }
    }
    if (open) return std::nullopt;
    const bool plus = t.starts_with("+");
    const auto groups = split_phone_groups(plus ? trimStart(t.substr(1)) : t);
    std::string out;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) out += ", ";
        if (i == 0 && plus) out += "plus ";
        out += spell_digits(groups[i]);
    }
    return out;
}

}  // namespace

std::vector<std::string> split_phone_groups(std::string_view text) {
    std::vector<std::string> groups;
    std::string current;
    for (char c : text) {
        if (isDigit(c)) {
            current.push_back(c);
        } else if (c == ' ' || c == '(' || c == ')' || c == '-' || c == '.') {
            if (!current.empty()) groups.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) groups.push_back(std::move(current));
    return groups;
}

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.empty()) return std::nullopt;
    if (auto r = parseLettered(t)) return r;
    return parseDigits(t);
}

}  // namespace lexnorm::tn::en::telephone
