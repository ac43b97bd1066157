#include "app/App/ControllerSupport.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <chrono>
#include <memory>

namespace wendlow {

std::string describe(const std::exception_ptr& error) {
    if (!error) return "Unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const platform::Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

long long wholeMilliseconds(platform::Duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

namespace {

// Byte offsets of the grapheme-cluster boundaries of `text` (0 and size included).
std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> out{0};
    if (text.empty()) return out;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), (int32_t)text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // Fall back to code points.
        for (std::size_t i = 0; i < text.size();) {
            int32_t j = (int32_t)i;
            UChar32 c;
            U8_NEXT(text.data(), j, (int32_t)text.size(), c);
            (void)c;
            i = (std::size_t)j;
            out.push_back(i);
        }
        return out;
    }
    it->setText(u);
    // Map UTF-16 boundaries to UTF-8 offsets.
    std::size_t bytes = 0;
    int32_t prev = 0;
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        std::string piece;
        u.tempSubStringBetween(prev, b).toUTF8String(piece);
        bytes += piece.size();
        out.push_back(bytes);
        prev = b;
    }
    return out;
}

}  // namespace

std::string lastCharacters(std::string_view text, int n) {
    const auto b = boundaries(text);
    const int count = (int)b.size() - 1;
    if (count <= n) return std::string(text);
    return std::string(text.substr(b[count - n]));
}

int characterCount(std::string_view text) { return (int)boundaries(text).size() - 1; }

std::string trimHorizontal(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

bool startsWithWordCharacter(std::string_view text) {
    if (text.empty()) return false;
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(text.data(), i, (int32_t)text.size(), c);
    if (c < 0) return false;
    return !u_isUWhiteSpace(c) && !u_ispunct(c);
}

std::string shortestFloat(float value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

}  // namespace wendlow
