#pragma once

#include "app/Engine/Transcript.hpp"

#include <string>
#include <vector>

namespace wendlow {

// The shape of a dictation: words from the recogniser's tokens, paragraphs at pauses,
// and the spoken layout commands and lists.
struct Structure {
    Structure() = delete;

    // One recognised word.
    struct Word {
        std::string text;
        double gapBefore = 0;     // seconds of silence before it, never negative
        float confidence = 1.0f;  // the lowest confidence of its tokens

        bool operator==(const Word&) const = default;
    };

    // The words of a transcript; the text split at spaces when the tokens do not describe it.
    static std::vector<Word> words(const std::string& text, const std::vector<Transcript::Token>& tokens);
    // The words joined by spaces, with a blank line where a sentence ended before a pause.
    static std::string paragraphs(const std::vector<Word>& words, double pause);
    // The words joined with single spaces.
    static std::string joined(const std::vector<Word>& words);

    // Spoken layout commands ("new paragraph", "bullet point", "step two"), spoken lists and
    // the tidy of the resulting layout.
    static std::string commands(const std::string& text);
};

}  // namespace wendlow
