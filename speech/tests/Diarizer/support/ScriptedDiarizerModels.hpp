#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::testing {

// Tiny stand-ins for the online diarizer's models, built with the shared model builder.
//
// Segmentation: 589 frames of 270 samples; the sample at the start of each frame picks the
// powerset class whose level (class / 10) is nearest: level 0.1 is local speaker 0 alone,
// 0.2 speaker 1 alone, 0.4 speakers 0 and 1 together, silence is nobody.
// Embedding: the mean level of the masked frames picks a voice: a unit vector along axis
// round(level * 10) - 1 (level 0.1 -> axis 0, 0.2 -> axis 1, ...).
constexpr std::int64_t kScriptedFrames = 589;
constexpr std::int64_t kSamplesPerFrame = 270;

std::string scriptedSegmentationModel();
std::string scriptedEmbeddingModel();
// Writes both as "pyannote_segmentation.mlmodelc" and "wespeaker_v2.mlmodelc" into a folder.
void writeScriptedDiarizerModels(const std::filesystem::path& folder);

// Audio at 16 kHz: each (seconds, level) piece in turn.
std::vector<float> scriptedAudio(const std::vector<std::pair<double, float>>& pieces);

}  // namespace ostrel::testing
