#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/CustomVocabularyContext.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcDPAlgorithm.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcModels.hpp"

namespace ostrel {

// Runs the auxiliary CTC model over 16 kHz audio (15 s at a time, longer audio in overlapping
// chunks) and finds where each vocabulary term occurs, with a score, frames and times.
class CtcKeywordSpotter {
public:
    using LogProbs = CtcDPAlgorithm::LogProbs;

    struct KeywordDetection {
        CustomVocabularyTerm term;
        float score = 0;  // average log-probability per keyword token
        int totalFrames = 0;
        int startFrame = 0;  // inclusive
        int endFrame = 0;    // exclusive
        double startTime = 0;
        double endTime = 0;
    };

    struct SpotKeywordsResult {
        std::vector<KeywordDetection> detections;
        LogProbs logProbs;
        double frameDuration = 0;  // seconds per frame
        int totalFrames = 0;
    };

    static constexpr int sampleRate = 16000;
    static constexpr int maxModelSamples = 240000;
    static constexpr int chunkOverlapSamples = 32000;

    CtcKeywordSpotter(CtcModels models, int blankId);

    int blankId() const noexcept { return blankId_; }

    // Throws the model runtime's errors and ASRError::processingFailed for outputs it cannot read.
    SpotKeywordsResult spotKeywordsWithLogProbs(const std::vector<float>& audioSamples,
                                                const CustomVocabularyContext& customVocabulary,
                                                std::optional<float> minScore = std::nullopt) const;
    SpotKeywordsResult spotKeywordsFromLogProbs(const LogProbs& logProbs, double frameDuration,
                                                const CustomVocabularyContext& customVocabulary,
                                                std::optional<float> minScore = std::nullopt) const;
    CtcDPAlgorithm::Hit ctcWordSpotConstrained(const LogProbs& logProbs, const std::vector<std::int64_t>& keywordTokens,
                                               int searchStartFrame, int searchEndFrame) const;

    // Chunks joined in order: the first `overlapFrames` frames of each later chunk are averaged
    // (in probability) into the last frames merged so far, the rest appended.
    static LogProbs mergeChunkLogProbs(std::vector<LogProbs> chunks, std::size_t overlapFrames);

    static LogProbs applyLogSoftmax(const LogProbs& rawLogits, int blankId, float temperature, float blankBias);

    struct CtcLogProbResult {
        LogProbs logProbs;
        double frameDuration = 0;
        int totalFrames = 0;
        int audioSamplesUsed = 0;
    };
    // The model's log-probabilities for the audio (one pass up to 15 s, chunks beyond); no frames, frame
    // duration 0 and no samples used for empty audio.
    CtcLogProbResult computeLogProbs(const std::vector<float>& audioSamples) const;

private:
    CtcLogProbResult computeLogProbsChunked(const std::vector<float>& audioSamples) const;
    CtcLogProbResult computeWithStagedModels(const float* samples, std::size_t count) const;
    std::vector<KeywordDetection> termLoop(const LogProbs& logProbs, double frameDuration,
                                           const CustomVocabularyContext& vocabulary, std::optional<float> minScore) const;

    CtcModels models_;
    int blankId_;
    float temperature_;
    float blankBias_;
};

}  // namespace ostrel
