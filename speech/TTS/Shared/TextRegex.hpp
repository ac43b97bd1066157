#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::tts_text {

// One compiled ICU regular expression (ICU keeps look-behind, which std::regex lacks).
// Compiled once from a literal; immutable afterwards, so any thread may use it.
class TextRegex {
public:
    // A pattern that does not compile is a programming error: std::logic_error.
    explicit TextRegex(const std::string& pattern, bool caseInsensitive = false);
    ~TextRegex();
    TextRegex(const TextRegex&) = delete;
    TextRegex& operator=(const TextRegex&) = delete;

    struct Match {
        std::vector<std::string> groups;  // 0 = whole match; a group that took no part is ""
        std::vector<bool> participated;
        int start = 0;  // UTF-16 offsets into the searched text
        int end = 0;
    };
    // All non-overlapping matches, left to right.
    std::vector<Match> findAll(const std::string& text) const;
    std::optional<Match> firstMatch(const std::string& text) const;
    // Replaces each match (handled last to first) by the transform's text; none keeps the match.
    std::string replaceEach(const std::string& text,
                            const std::function<std::optional<std::string>(const Match&)>& transform) const;
    // Replaces the UTF-16 range [start, end) of text by replacement.
    static std::string replaceRange(const std::string& text, int start, int end, const std::string& replacement);
    // The text before the UTF-16 offset.
    static std::string prefix(const std::string& text, int end);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel::tts_text
