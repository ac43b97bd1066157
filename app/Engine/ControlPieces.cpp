#include "app/Engine/ControlPieces.hpp"

#include <algorithm>
#include <string_view>

namespace wendlow {

namespace {

bool controlPieceChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '|' || c == '_' ||
           c == '/' || c == '-';
}

// Length of the control piece starting at `i`, or 0.
std::size_t controlPieceLength(std::string_view s, std::size_t i) {
    if (s[i] != '<') return 0;
    std::size_t j = i + 1;
    while (j < s.size() && controlPieceChar(s[j])) ++j;
    return j < s.size() && s[j] == '>' && j > i + 1 ? j - i + 1 : 0;
}

}  // namespace

bool isControlPiece(const std::string& piece) {
    static const std::string mark = "\u2581";
    std::string_view s(piece);
    if (s.substr(0, mark.size()) == mark) s.remove_prefix(mark.size());
    return !s.empty() && controlPieceLength(s, 0) == s.size();
}

Transcript withoutControlPieces(Transcript transcript) {
    const std::string& text = transcript.text;
    std::string out;
    out.reserve(text.size());
    bool removed = false;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = controlPieceLength(text, i)) {
            i += n;
            removed = true;
            continue;
        }
        // One space where a removed piece left two.
        if (text[i] == ' ' && removed && !out.empty() && out.back() == ' ') {
            ++i;
            continue;
        }
        out += text[i++];
    }
    if (removed) {
        const auto b = out.find_first_not_of(' ');
        out = b == std::string::npos ? std::string() : out.substr(b, out.find_last_not_of(' ') - b + 1);
        transcript.text = std::move(out);
    }
    std::erase_if(transcript.tokens, [](const Transcript::Token& t) { return isControlPiece(t.token); });
    return transcript;
}

}  // namespace wendlow
