#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <memory>

#include "platform/Error.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel::mandarin_text {

std::vector<char32_t> scalars(const std::string& text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0) out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::string utf8(char32_t scalar) {
    std::string out;
    icu::UnicodeString(static_cast<UChar32>(scalar)).toUTF8String(out);
    return out;
}

char32_t firstScalar(const std::string& text) {
    if (text.empty()) return 0xFFFFFFFFu;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, static_cast<int32_t>(text.size()), c);
    return c < 0 ? 0xFFFFFFFFu : static_cast<char32_t>(c);
}

std::vector<std::string> characters(const std::string& text) { return tts_text::graphemes(text); }

std::string nfc(const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) return text;
    const auto normalized = n->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

bool isValidUtf8(const std::string& bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

bool isWhitespace(const std::string& character) {
    const char32_t c = firstScalar(character);
    return c != 0xFFFFFFFFu && u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isBlank(char32_t c) { return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

namespace {
template <class Predicate>
std::string trimBy(const std::string& text, Predicate drop) {
    const auto cs = scalars(text);
    std::size_t begin = 0, end = cs.size();
    while (begin < end && drop(cs[begin])) ++begin;
    while (end > begin && drop(cs[end - 1])) --end;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) out += utf8(cs[i]);
    return out;
}
}  // namespace

std::string trimBlanks(const std::string& text) { return trimBy(text, isBlank); }

std::string trimWhitespace(const std::string& text) {
    return trimBy(text, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; });
}

int digitValue(char32_t scalar) {
    const double v = u_getNumericValue(static_cast<UChar32>(scalar));
    if (v == U_NO_NUMERIC_VALUE || v < 0 || v > 9 || std::floor(v) != v) return -1;
    return static_cast<int>(v);
}

std::string hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", value);
    return buffer;
}

std::string readWholeFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        throw platform::Error("The file \u201C" + file.filename().string() + "\u201D couldn\u2019t be read because it is a folder.");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw platform::Error("The file \u201C" + file.filename().string() +
                              "\u201D couldn\u2019t be opened because there is no such file.");
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) throw platform::Error("The file \u201C" + file.filename().string() + "\u201D couldn\u2019t be read.");
    return out.str();
}

}  // namespace ostrel::mandarin_text
