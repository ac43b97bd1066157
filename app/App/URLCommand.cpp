#include "app/App/URLCommand.hpp"

#include <cctype>

namespace wendlow {

URLParts URLParts::parse(const std::string& text) {
    URLParts out;
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return out;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool ok = i == 0 ? std::isalpha(c) : (std::isalnum(c) || c == '+' || c == '-' || c == '.');
        if (!ok) return out;
    }
    out.scheme = text.substr(0, colon);
    if (text.compare(colon + 1, 2, "//") != 0) return out;
    const auto start = colon + 3;
    auto end = text.find_first_of("/?#", start);
    if (end == std::string::npos) end = text.size();
    std::string authority = text.substr(start, end - start);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() != '[') {
        if (const auto port = authority.find(':'); port != std::string::npos) authority.erase(port);
    } else if (const auto close = authority.find("]:"); close != std::string::npos) {
        authority.erase(close + 1);  // a bracketed address keeps its own colons
    }
    if (!authority.empty()) out.host = authority;
    return out;
}

}  // namespace wendlow
