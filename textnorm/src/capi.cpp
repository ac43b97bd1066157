// The C boundary of the library: argument checks, copies out, and nothing thrown across.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "custom_rules.hpp"
#include "itn/sentence.hpp"
#include "lexnorm.h"

namespace {

// The argument's text when it is present and valid UTF-8.
std::optional<std::string_view> argument(const char* s) {
    if (s == nullptr) return std::nullopt;
    std::string_view v(s);
    if (!lexnorm::text::valid_utf8(v)) return std::nullopt;
    return v;
}

// A caller-owned copy; text holding a NUL byte cannot cross the boundary.
char* copy_out(const std::string& s) {
    if (s.find('\0') != std::string::npos) return nullptr;
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

template <class F>
char* run(const char* input, F&& f) {
    auto text = argument(input);
    if (!text) return nullptr;
    try {
        return copy_out(f(*text));
    } catch (...) {
        return nullptr;  // allocation failure: nothing may escape to a C caller
    }
}

}  // namespace

extern "C" {

char* lexnorm_normalize(const char* input) {
    return run(input, [](std::string_view t) { return lexnorm::itn::normalize_inner(t, false); });
}

char* lexnorm_normalize_sentence(const char* input) {
    return lexnorm_normalize_sentence_with_options(input, 0, 0, 0);
}

char* lexnorm_normalize_sentence_with_options(const char* input, int32_t aviation, uint32_t max_span_tokens,
                                              int32_t keep_second) {
    const std::uint32_t limit = max_span_tokens == 0 ? 16 : max_span_tokens;
    return run(input, [&](std::string_view t) {
        return lexnorm::itn::normalize_sentence_inner(t, limit, aviation != 0, keep_second != 0);
    });
}

void lexnorm_add_rule(const char* spoken, const char* written) {
    auto s = argument(spoken);
    auto w = argument(written);
    if (!s || !w) return;
    try {
        lexnorm::custom_rules::add_rule(*s, *w);
    } catch (...) {
    }
}

int32_t lexnorm_remove_rule(const char* spoken) {
    auto s = argument(spoken);
    if (!s) return 0;
    try {
        return lexnorm::custom_rules::remove_rule(*s) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void lexnorm_clear_rules(void) { lexnorm::custom_rules::clear_rules(); }

uint32_t lexnorm_rule_count(void) { return static_cast<uint32_t>(lexnorm::custom_rules::rule_count()); }

const char* lexnorm_version(void) { return "0.3.0"; }

void lexnorm_free_string(char* s) { std::free(s); }

}  // extern "C"
