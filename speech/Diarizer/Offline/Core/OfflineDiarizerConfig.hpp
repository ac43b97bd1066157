#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// Settings of whole-file diarization, in seven sections. Every field is plain data; validate()
// is the only check, and the manager runs it before any work.
struct OfflineDiarizerConfig {
    struct Segmentation {
        double windowDurationSeconds = 10.0;
        std::int64_t sampleRate = 16000;
        double minDurationOn = 0.0;
        double minDurationOff = 0.0;
        double stepRatio = 0.2;
        float speechOnsetThreshold = 0.5f;
        float speechOffsetThreshold = 0.5f;
        static Segmentation community() { return {}; }
    };

    struct EmbeddingSkipStrategy {
        enum class Kind { none, maskSimilarity };
        Kind kind = Kind::none;
        float threshold = 0;
        static EmbeddingSkipStrategy none() { return {}; }
        static EmbeddingSkipStrategy maskSimilarity(float threshold) { return {Kind::maskSimilarity, threshold}; }
    };

    struct Embedding {
        std::int64_t batchSize = 32;
        bool excludeOverlap = true;
        double minSegmentDurationSeconds = 1.0;
        EmbeddingSkipStrategy skipStrategy;
        static Embedding community() { return {}; }
    };

    struct Clustering {
        double threshold = 0.6;
        double warmStartFa = 0.07;
        double warmStartFb = 0.8;
        std::optional<std::int64_t> minSpeakers;
        std::optional<std::int64_t> maxSpeakers;
        std::optional<std::int64_t> numSpeakers;
        bool constrainedAssignment = true;
        static Clustering community() { return {}; }
    };

    struct VBx {
        std::int64_t maxIterations = 20;
        double convergenceTolerance = 1e-4;
        static VBx community() { return {}; }
    };

    struct PostProcessing {
        double minGapDurationSeconds = 0.1;
        bool exclusiveSegments = true;
        static PostProcessing community() { return {}; }
    };

    struct ZeroVoteReembed {
        bool enabled = false;
        double minDurationSeconds = 0.4;
        static ZeroVoteReembed disabled() { return {}; }
    };

    struct Export {
        std::optional<std::string> embeddingsPath;
        static Export none() { return {}; }
    };

    Segmentation segmentation;
    Embedding embedding;
    Clustering clustering;
    VBx vbx;
    PostProcessing postProcessing;
    ZeroVoteReembed zeroVoteReembed;
    Export exportSettings;
    bool exposeChunkEmbeddings = false;

    static OfflineDiarizerConfig defaultConfig() { return {}; }

    // Throws OfflineDiarizationError for the first failing check, in a fixed order.
    void validate() const;

    // A copy with the bounds set and the exact count cleared.
    OfflineDiarizerConfig withSpeakers(std::optional<std::int64_t> min, std::optional<std::int64_t> max) const;
    // A copy with the exact count set and both bounds cleared.
    OfflineDiarizerConfig withSpeakers(std::int64_t exactly) const;

    // Window length in samples (truncated) and the hop between windows (at least 1).
    std::int64_t samplesPerWindow() const;
    std::int64_t samplesPerStep() const;
};

}  // namespace ostrel
