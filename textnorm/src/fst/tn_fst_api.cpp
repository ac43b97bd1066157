// lexnorm_tn_fst: the grammar normaliser behind the C interface.
#include "lexnorm.h"

#include "fst/Languages.hpp"
#include "fst/Utf8.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

extern "C" char *lexnorm_tn_fst(const char *text, const char *lang) {
    using namespace lexnorm::fst;
    if (lang == nullptr || !isLanguageCode(lang)) return nullptr;
    if (text == nullptr) return nullptr;
    const std::string_view in(text);
    // The grammars' cost grows with the text (the whole text is composed with the classify
    // grammar at once): a text past the bound is refused rather than read for minutes.
    if (in.size() > LEXNORM_MAX_WRITTEN_BYTES || !utf8::valid(in)) return nullptr;
    try {
        std::optional<std::string> out = normalizeFor(lang, in);
        if (!out || out->find('\0') != std::string::npos) return nullptr;
        char *buffer = static_cast<char *>(std::malloc(out->size() + 1));
        if (buffer == nullptr) return nullptr;
        std::memcpy(buffer, out->c_str(), out->size() + 1);
        return buffer;
    } catch (const std::exception &) {
        return nullptr;  // only allocation can fail here; nothing may cross the C boundary
    }
}
