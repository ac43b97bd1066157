// C entry points of the written-to-spoken rules.

#include "lexnorm.h"

#include "tn/Sentence.hpp"
#include "tn/Text.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A malloc'd copy for the caller (released by lexnorm_free_string), or NULL
// when the text cannot be returned as one NUL-terminated string.
char* toCString(const std::string& text) {
    if (text.find('\0') != std::string::npos) return nullptr;
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

template <class Op>
char* run(const char* input, Op op) {
    if (input == nullptr) return nullptr;
    const std::string_view text(input);
    if (text.size() > LEXNORM_MAX_WRITTEN_BYTES || !lexnorm::tn::isValidUtf8(text)) return nullptr;
    try {
        return toCString(op(text));
    } catch (...) {  // nothing may cross the C boundary
        return nullptr;
    }
}

}  // namespace

extern "C" char* lexnorm_tn_normalize(const char* input) {
    return run(input, [](std::string_view t) { return lexnorm::tn::tn_normalize(t); });
}

extern "C" char* lexnorm_tn_normalize_sentence(const char* input) {
    return run(input, [](std::string_view t) { return lexnorm::tn::tn_normalize_sentence_with_max_span(t, 16); });
}
