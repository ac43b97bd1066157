#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Error.hpp"

namespace ostrel {

// Phrase and single-character pinyin readings (tone-mark form) of the Mandarin front-end,
// read from "pinyin_single.bin" and "pinyin_phrases.bin".
class MandarinPinyinDict {
public:
    using Readings = std::vector<std::string>;
    using Phrases = std::unordered_map<std::string, Readings>;
    using Singles = std::unordered_map<std::uint32_t, Readings>;

    // A structural fault of either file; what() is "Mandarin G2P dict <detail> is truncated".
    class LoadError : public platform::Error {
    public:
        explicit LoadError(const std::string& detail)
            : platform::Error("Mandarin G2P dict " + detail + " is truncated"), detail_(detail) {}
        const std::string& detail() const { return detail_; }

    private:
        std::string detail_;
    };

    MandarinPinyinDict(Phrases phrases, Singles singles);

    static Singles parseSingles(const std::string& bytes);
    static Phrases parsePhrases(const std::string& bytes);
    // Reads both files whole; read failures pass through as platform errors.
    static MandarinPinyinDict load(const std::filesystem::path& singlesFile, const std::filesystem::path& phrasesFile);

    // The writers of the two formats (readings of more than 255 bytes, keys of more than 65,535
    // bytes or more than 255 readings are refused with std::invalid_argument).
    static std::string encodeSingles(const Singles& singles);
    static std::string encodePhrases(const Phrases& phrases);

    const Phrases& phrases() const { return phrases_; }
    const Singles& singles() const { return singles_; }
    int maxPhraseCharCount() const { return maxPhraseCharCount_; }

private:
    Phrases phrases_;
    Singles singles_;
    int maxPhraseCharCount_ = 1;
};

}  // namespace ostrel
