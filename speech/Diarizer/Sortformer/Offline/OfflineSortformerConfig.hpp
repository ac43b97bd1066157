#pragma once

#include <cstdint>

#include "speech/Diarizer/Sortformer/SortformerConfig.hpp"

namespace ostrel {

// Windows of the offline Sortformer model: 384 output frames (30.72 s) per window, consecutive
// windows sharing overlapOutputFrames frames over which their speaker orders are aligned.
struct OfflineSortformerConfig {
    ModelNames::Sortformer::ModelPrecision precision = ModelNames::Sortformer::ModelPrecision::fp16;
    std::int64_t windowOutputFrames = 384;
    std::int64_t subsamplingFactor = 8;
    std::int64_t numSpeakers = 4;
    std::int64_t melFeatures = 128;
    std::int64_t sampleRate = 16000;
    std::int64_t melWindow = 400;
    std::int64_t melStride = 160;
    std::int64_t overlapOutputFrames = 100;

    OfflineSortformerConfig() = default;
    OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision p, std::int64_t overlap)
        : precision(p), overlapOutputFrames(overlap) {}
    static OfflineSortformerConfig offlineV2_1() { return {ModelNames::Sortformer::ModelPrecision::fp16, 100}; }

    float frameDurationSeconds() const {
        return static_cast<float>(subsamplingFactor) * static_cast<float>(melStride) / static_cast<float>(sampleRate);
    }
    std::int64_t windowMelFrames() const { return windowOutputFrames * subsamplingFactor; }
};

}  // namespace ostrel
