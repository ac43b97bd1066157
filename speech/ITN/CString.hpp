// Taking ownership of strings returned by lexnorm.
#pragma once

#include <optional>
#include <string>

#include "lexnorm.h"

namespace ostrel::itn {

// The text of a string returned by lexnorm, released here; nothing for NULL.
inline std::optional<std::string> take(char* s) {
    if (s == nullptr) return std::nullopt;
    std::string out(s);
    lexnorm_free_string(s);
    return out;
}

}  // namespace ostrel::itn
