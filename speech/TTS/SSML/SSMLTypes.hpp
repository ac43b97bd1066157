#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

// One SSML element found in synthesis text.
struct SSMLParsedTag {
    struct Phoneme {
        std::string alphabet;  // "ipa" when absent
        std::string ph;
        std::string content;
    };
    struct Sub {
        std::string alias;
        std::string content;
    };
    struct SayAs {
        std::string interpretAs;
        std::optional<std::string> format;
        std::string content;
    };
    using TagType = std::variant<Phoneme, Sub, SayAs>;

    TagType type;
    // The whole element, opening to closing tag, in UTF-16 offsets of the input.
    int rangeStart = 0;
    int rangeEnd = 0;
};

// Phonemes to say in place of the phonemizer's own for one word of the text.
struct TtsPhoneticOverride {
    int wordIndex = 0;
    std::vector<std::string> tokens;        // the phonemes split at blanks
    std::vector<std::string> scalarTokens;  // each Unicode scalar of the phoneme text
    std::string raw;
    std::string word;
};

struct SSMLProcessingResult {
    std::string text;
    std::vector<TtsPhoneticOverride> phoneticOverrides;  // ascending word index
};

}  // namespace ostrel
