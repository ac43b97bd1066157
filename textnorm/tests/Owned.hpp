// Calls into the C interface with the returned string released on every path.
#pragma once

#include <optional>
#include <string>

#include "lexnorm.h"

namespace lexnorm::testing {

// The text of a returned string (released here), or nothing for NULL.
inline std::optional<std::string> take(char* s) {
    if (s == nullptr) return std::nullopt;
    std::string out(s);
    lexnorm_free_string(s);
    return out;
}

}  // namespace lexnorm::testing
