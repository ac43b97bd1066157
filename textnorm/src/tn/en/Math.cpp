#include "tn/en/Math.hpp"

#include <vector>

namespace lexnorm::tn::en::math {

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.find('=') == std::string_view::npos) return std::nullopt;
    std::string spaced(t);
    for (std::string_view op : {"=", "+", "-", "*", "/"})
        spaced = replaceAll(spaced, op, " " + std::string(op) + " ");
    const auto pieces = splitWhite(spaced);
    if (pieces.empty()) return std::nullopt;
    std::string out;
    for (std::string_view p : pieces) {
        std::string word;
        if (p == "*") word = "times";
        else if (p == "+") word = "plus";
        else if (p == "-") word = "minus";
        else if (p == "/") word = "divided by";
        else if (p == "=") word = "equals";
        else if (allDigits(p)) {
            const auto v = parseI64(p);
            if (!v) return std::nullopt;
            word = number_to_words(*v);
        } else if (allAsciiLetters(p)) {
            word = std::string(p);
        } else {
            return std::nullopt;
        }
        if (!out.empty()) out.push_back(' ');
        out += word;
    }
    return out;
}

}  // namespace lexnorm::tn::en::math
