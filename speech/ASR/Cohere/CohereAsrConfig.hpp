#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The constants of the Cohere recogniser: audio limits, model dimensions, front-end settings,
// special tokens and the fourteen prompt languages.
struct CohereAsrConfig {
    CohereAsrConfig() = delete;

    static constexpr std::int64_t sampleRate = 16000;
    static constexpr float maxAudioSeconds = 35.0f;
    static constexpr std::int64_t maxSamples = 560000;
    static constexpr float chunkOverlapSeconds = 5.0f;
    static constexpr float chunkHopSeconds() { return maxAudioSeconds - chunkOverlapSeconds; }
    static constexpr std::int64_t vocabSize = 16384;
    static constexpr std::int64_t encoderHiddenSize = 1280;
    static constexpr std::int64_t decoderHiddenSize = 1024;
    static constexpr std::int64_t numEncoderLayers = 48;
    static constexpr std::int64_t numDecoderLayers = 8;
    static constexpr std::int64_t numDecoderHeads = 8;
    static constexpr std::int64_t headDim = 128;
    static constexpr std::int64_t maxSeqLen = 108;
    static constexpr std::int64_t numMelBins = 128;

    struct MelSpec {
        static constexpr std::int64_t nFFT = 512;
        static constexpr std::int64_t hopLength = 160;
        static constexpr std::int64_t nMels = 128;
        static constexpr float fMin = 0.0f;
        static constexpr float fMax = 8000.0f;
        static constexpr float preemphasis = 0.97f;
    };

    struct SpecialTokens {
        static constexpr std::int64_t unkToken = 0;
        static constexpr std::int64_t noSpeechToken = 1;
        static constexpr std::int64_t padToken = 2;
        static constexpr std::int64_t eosToken = 3;
        static constexpr std::int64_t startToken = 4;
        static constexpr std::int64_t startOfContext = 7;
        static constexpr std::int64_t emoUndefined = 16;
        static constexpr std::int64_t pnc = 5;
        static constexpr std::int64_t noitn = 9;
        static constexpr std::int64_t notimestamp = 11;
        static constexpr std::int64_t nodiarize = 13;
        static constexpr std::int64_t wordBoundary = 13764;
    };

    enum class Language { english, french, german, spanish, italian, portuguese, dutch, polish, greek, arabic,
                          japanese, chinese, vietnamese, korean };
};

namespace cohereLanguage {
using Language = CohereAsrConfig::Language;
const std::vector<Language>& allCases();
// The two-letter code, exactly.
std::optional<Language> fromRawValue(const std::string& raw);
std::string rawValue(Language l);
std::string englishName(Language l);
std::int64_t tokenId(Language l);
// The ten-token task prompt: transcription with punctuation, no inverse normalisation, no
// timestamps, no diarization.
std::vector<std::int64_t> promptSequence(Language l);
}  // namespace cohereLanguage

}  // namespace ostrel
