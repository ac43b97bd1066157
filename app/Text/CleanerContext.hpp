#pragma once

#include <optional>
#include <string>

namespace wendlow {

// The text just before the caret of the field that will receive a dictation: at most 200
// UTF-16 code units, absent when unreadable; empty when the caret is at the start of the
// field. Captured with the insertion target; the cleanup's fitting step reads it (the
// cleanup names it Cleaner::Context).
struct CleanerContext {
    std::optional<std::string> textBeforeCaret;
    bool operator==(const CleanerContext&) const = default;
};

}  // namespace wendlow
