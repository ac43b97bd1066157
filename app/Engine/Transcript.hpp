#pragma once

#include <string>
#include <vector>

namespace wendlow {

// The recogniser adapter's result for one recording: the whole text and, in time order,
// the tokens it was made of (possibly none).
struct Transcript {
    // One recogniser token. A leading "▁" (U+2581) in `token` marks the start of a word.
    struct Token {
        std::string token;
        double start = 0;  // seconds from the start of the recording
        double end = 0;
        float confidence = 1.0f;

        bool operator==(const Token&) const = default;
    };

    std::string text;
    std::vector<Token> tokens;

    bool operator==(const Transcript&) const = default;
};

}  // namespace wendlow
