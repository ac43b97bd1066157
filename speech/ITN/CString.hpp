// Taking ownership of strings returned by lexnorm.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lexnorm.h"

namespace ostrel::itn {

// The text of a string returned by lexnorm, released here; nothing for NULL.
inline std::optional<std::string> take(char* s) {
    if (s == nullptr) return std::nullopt;
    std::string out(s);
    lexnorm_free_string(s);
    return out;
}

// The interface reads a string up to its first NUL: a text holding NULs goes through
// piece by piece, each NUL kept where it was, and a piece the interface answers NULL for
// stays as it was.
template <class One>
std::string byPieces(std::string_view text, One one) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t nul = text.find('\0', start);
        const std::string_view piece = text.substr(start, nul == std::string_view::npos ? nul : nul - start);
        out += one(piece).value_or(std::string(piece));
        if (nul == std::string_view::npos) return out;
        out += '\0';
        start = nul + 1;
    }
}

}  // namespace ostrel::itn
