#include "fst/Sentences.hpp"

namespace lexnorm::fst::driver {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Full-width sentence ends of Chinese and Japanese: 。！？
bool fullWidthEndAt(std::string_view t, size_t i) {
    return t.compare(i, 3, "\xE3\x80\x82") == 0 || t.compare(i, 3, "\xEF\xBC\x81") == 0 ||
           t.compare(i, 3, "\xEF\xBC\x9F") == 0;
}

// The word that ends just before position `end` (exclusive) holds a digit.
bool wordHasDigit(std::string_view t, size_t end) {
    for (size_t k = end; k > 0 && !isBlank(t[k - 1]); --k) {
        if (isDigit(t[k - 1])) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string_view> sentencePieces(std::string_view text, bool fullWidthEnds) {
    std::vector<std::string_view> pieces;
    size_t begin = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        if (fullWidthEnds && fullWidthEndAt(text, i)) {
            // The mark stays with its sentence; the blanks after it too.
            size_t j = i + 3;
            while (j < n && isBlank(text[j])) ++j;
            if (j < n) {
                pieces.push_back(text.substr(begin, j - begin));
                begin = j;
            }
            i = j - 1;
            continue;
        }
        // The danda of Hindi ends a sentence wherever it stands before a blank.
        if (text.compare(i, 3, "\xE0\xA5\xA4") == 0 && i + 3 < n && isBlank(text[i + 3])) {
            size_t j = i + 3;
            while (j < n && isBlank(text[j])) ++j;
            if (j < n) {
                pieces.push_back(text.substr(begin, j - begin));
                begin = j;
            }
            i = j - 1;
            continue;
        }
        const char c = text[i];
        if ((c != '.' && c != '!' && c != '?') || i + 1 >= n || !isBlank(text[i + 1])) continue;
        size_t j = i + 1;
        while (j < n && isBlank(text[j])) ++j;
        // A capitalised word (upper then lower case) after a sentence end that is not a number.
        if (j + 1 < n && isUpper(text[j]) && isLower(text[j + 1]) && !wordHasDigit(text, i + 1)) {
            pieces.push_back(text.substr(begin, j - begin));
            begin = j;
        }
        i = j - 1;
    }
    if (begin < n || pieces.empty()) pieces.push_back(text.substr(begin));
    return pieces;
}

}  // namespace lexnorm::fst::driver
