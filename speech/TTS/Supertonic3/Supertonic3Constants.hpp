#pragma once

#include <array>
#include <string_view>

namespace ostrel {

// Fixed values of the Supertonic-3 synthesiser.
struct Supertonic3Constants {
    static constexpr int sampleRate = 44100;
    static constexpr int baseChunkSize = 512;
    static constexpr int chunkCompressFactor = 6;
    static constexpr int latentDim = 24;
    static constexpr int ttlStyleTokens = 50;
    static constexpr int ttlStyleDim = 256;
    static constexpr int dpStyleTokens = 8;
    static constexpr int dpStyleDim = 16;
    static constexpr int textEmbDim = 256;
    static constexpr int textTFixed = 128;  // scalars of one encoded text row
    static constexpr int defaultTotalSteps = 8;
    static constexpr float defaultSpeed = 1.05f;
    static constexpr float defaultSilenceDuration = 0.05f;  // seconds between chunks
    static constexpr int maxChunkLengthLatin = 70;
    static constexpr int maxChunkLengthCJK = 57;
    static constexpr std::array<std::string_view, 32> availableLanguages{
        "en", "ko", "ja", "ar", "bg", "cs", "da", "de", "el", "es", "et", "fi", "fr", "hi", "hr", "hu",
        "id", "it", "lt", "lv", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "tr", "uk", "vi", "na"};
    static constexpr std::array<std::string_view, 2> cjkLanguages{"ko", "ja"};

    static constexpr bool isAvailableLanguage(std::string_view code) {
        for (auto l : availableLanguages)
            if (l == code) return true;
        return false;
    }
    static constexpr bool isCJK(std::string_view code) { return code == "ko" || code == "ja"; }
    static constexpr int maxChunkLength(std::string_view code) {
        return isCJK(code) ? maxChunkLengthCJK : maxChunkLengthLatin;
    }
};

}  // namespace ostrel
