#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace wendlow {

// Tells ordinary English words from names, products and jargon: the system word list,
// a few spoken and computing words it lacks, and suffix rules for plural, past and -ing.
struct English {
    English() = delete;

    static constexpr const char* systemWordList = "/usr/share/dict/words";

    // A loaded word list: lower-cased lines of a UTF-8 file (an unreadable file is empty).
    struct WordList {
        std::unordered_set<std::string> words;

        static std::shared_ptr<const WordList> load(const std::filesystem::path& file);
        static std::shared_ptr<const WordList> of(const std::vector<std::string>& words);
    };

    // Whether `word` (any case, punctuation at its ends ignored) is an ordinary English word.
    // The system list is loaded once, on first use, from `systemWordList`. Any thread.
    static bool isWord(std::string_view word);
    // The same against an explicit list.
    static bool isWord(std::string_view word, const WordList& list);

    // The spoken and computing words counted even when the system list lacks them.
    static const std::unordered_set<std::string>& spoken();

    // Loads the system list on a background task, ahead of the first dictation.
    static void prewarm();

    // Puts `list` in place of the system list for every later check (tests, other locations).
    // Passing nullptr goes back to the system list.
    static void use(std::shared_ptr<const WordList> list);
    static std::shared_ptr<const WordList> current();
};

}  // namespace wendlow
