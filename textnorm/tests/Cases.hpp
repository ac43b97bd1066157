// Table helpers for the rule tests: a parser answer shown as text, "∅" for none.
#pragma once

#include <optional>
#include <string>

namespace lexnorm::testing {

inline const std::string kNone = "\xE2\x88\x85";  // ∅

inline std::string shown(const std::optional<std::string>& r) { return r ? *r : kNone; }

struct Case {
    const char* input;
    std::string expected;
};

}  // namespace lexnorm::testing
