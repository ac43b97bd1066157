#pragma once

#include "app/Support/Style.hpp"

#include <string>

namespace wendlow {

// Question marks for sentences that read as questions, hyphens in compound modifiers, and
// the capitals of the pronoun I, list items and sentence starts.
struct Grammar {
    Grammar() = delete;

    static std::string apply(const std::string& text, const Style& style);

    static std::string questions(const std::string& text);
    // One sentence, without its final mark.
    static bool isQuestion(const std::string& sentence);
    // Whether the last word of `text` is an abbreviation ("e.g", "u.s", "mr").
    static bool isAbbreviation(const std::string& text);
    static std::string hyphens(const std::string& text);
    static std::string capitals(const std::string& text);
};

}  // namespace wendlow
