#include "speech/TTS/Kestril/KestrilSymbols.hpp"

#include <unicode/utf8.h>

#include "speech/TTS/StyleTTS2/StyleTTS2TextCleaner.hpp"

namespace ostrel::KestrilSymbols {

std::vector<char32_t> scalars(const std::string& text) {
    std::vector<char32_t> out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string utf8(char32_t scalar) {
    char buffer[4];
    std::int32_t n = 0;
    UBool error = false;
    U8_APPEND(buffer, n, 4, static_cast<UChar32>(scalar), error);
    return error ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

const std::vector<char32_t>& symbols() {
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> t{U'_'};
        for (const char* literal : {StyleTTS2TextCleaner::punctuation, StyleTTS2TextCleaner::letters,
                                    StyleTTS2TextCleaner::ipaLetters})
            for (char32_t c : scalars(literal)) t.push_back(c);
        return t;
    }();
    return table;
}

const std::map<char32_t, std::int32_t>& scalarToID() {
    static const std::map<char32_t, std::int32_t> map = [] {
        std::map<char32_t, std::int32_t> m;
        const auto& table = symbols();
        for (std::size_t i = 0; i < table.size(); ++i) m[table[i]] = static_cast<std::int32_t>(i);
        return m;
    }();
    return map;
}

std::vector<std::int32_t> sequence(const std::string& text) {
    const auto& map = scalarToID();
    std::vector<std::int32_t> ids;
    for (char32_t c : scalars(text))
        if (auto it = map.find(c); it != map.end()) ids.push_back(it->second);
    return ids;
}

std::vector<std::int32_t> intersperse(const std::vector<std::int32_t>& ids) {
    std::vector<std::int32_t> out;
    out.reserve(ids.size() * 2 + 1);
    out.push_back(0);
    for (auto id : ids) {
        out.push_back(id);
        out.push_back(0);
    }
    return out;
}

}  // namespace ostrel::KestrilSymbols
