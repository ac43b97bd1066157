#pragma once

#include "app/Support/Style.hpp"

#include <optional>
#include <string>

namespace wendlow {

// Filler and stutter removal, and fitting the start of a dictation to the text before the caret.
struct Cleaner {
    Cleaner() = delete;

    // The text right before the caret when the trigger went down; absent when unreadable.
    struct Context {
        std::optional<std::string> textBeforeCaret;

        bool operator==(const Context&) const = default;
    };

    // Removes hesitations, stutters and discourse fillers (as the style's switches say) and
    // tidies the spaces and punctuation around the gaps.
    static std::string clean(const std::string& text, const Style& style);

    // Capitalises, lower-cases or leaves the first letter as the text before the caret asks,
    // and puts one space between that text and the new one where needed.
    static std::string fit(const std::string& text, const Context& context, const Style& style);
    static std::string capitalizeFirst(const std::string& text);
    static std::string lowercaseFirstIfCommon(const std::string& text);
};

// Discourse fillers, repeated phrases and false starts (used by Cleaner::clean).
struct Disfluency {
    Disfluency() = delete;

    static std::string apply(const std::string& text);
    // One line (no line feed) to one line.
    static std::string tokens(const std::string& line);
};

}  // namespace wendlow
