#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::cli {

// Runs `convert` (a C call of the library, which reads up to the first NUL) on each piece of
// `line` between NUL characters and joins the results with the NULs kept, so that nothing
// after a NUL is lost. No result when a piece gets none.
template <class Convert>
std::optional<std::string> convertPieces(std::string_view line, Convert convert) {
    std::string out;
    for (std::size_t from = 0;;) {
        const std::size_t nul = line.find('\0', from);
        const std::string piece(line.substr(from, nul == std::string_view::npos ? std::string_view::npos : nul - from));
        std::optional<std::string> converted = convert(piece);
        if (!converted) return std::nullopt;
        out += *converted;
        if (nul == std::string_view::npos) return out;
        out += '\0';
        from = nul + 1;
    }
}

}  // namespace lexnorm::cli
