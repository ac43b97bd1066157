#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "speech/Diarizer/Offline/Core/OfflineDiarizerModels.hpp"

namespace ostrel::testing {

// Tiny stand-ins for the whole-file diarizer's four models, built with the shared builder.
// A window is 160,000 samples (10 s at 16 kHz) in 589 frames; frame f reads the sample at
// round(f * 160000 / 589).
//
// Segmentation ("audio" [n, 1, 160000] -> "segments" [n, 589, 7]): the sample picks the
// powerset class whose level (class / 10) is nearest, so level 0.1 is local speaker 0,
// 0.2 local speaker 1, 0.3 local speaker 2, 0.4 speakers 0 and 1 together, silence nobody.
// FBank ("audio" [1, 1, 160000] -> "fbank_features" [1, 1, 589]): the frames' samples.
// Embedding ("fbank_features", "weights" [1, 589] -> "embedding" [1, 256]): the weighted mean
// level m of the frames gives exp(-200 (m - level_j)^2) along axis j, where axis j stands
// for level (j + 1) / 10 for j < 8; so voices of other levels point other ways, and nearby
// levels are tilted a little.
// PldaRho ("embeddings" [n, 256] -> "rho" [n, 128]): 10 times the first 128 values; like the real
// model it takes at most 32 rows at a time and fails for more.
// psi, the between-speaker variances, matches that spread: 10 along the eight voice axes, where
// voices sit 10 apart, and 0.01 along the others, where no voice differs. (Unit variance along
// all 128 axes would tell the clustering that voices differ where these never do, and a short
// recording's few embeddings would then fold into one speaker.)
constexpr std::int64_t kOfflineFrames = 589;
constexpr std::int64_t kOfflineWindow = 160000;

std::string offlineSegmentationModel();
std::string offlineFbankModel();
std::string offlineEmbeddingModel();
std::string offlinePldaRhoModel();
// "plda-parameters.json" holding `psi` (as Base64 of little-endian floats), with the Base64
// broken into lines of `lineLength` characters when given.
std::string pldaParametersJSON(const std::vector<float>& psi, std::size_t lineLength = 0);
std::string base64(const std::string& bytes);

std::vector<float> offlinePsi();

// Repository path -> content of the whole "offline" file set (psi as offlinePsi()).
std::map<std::string, std::string> offlineModelFiles();
// Writes the file set under folder (as the hub would under "speaker-diarization").
void writeOfflineModels(const std::filesystem::path& folder);
// Loads the file set written under folder, without the hub.
OfflineDiarizerModels loadOfflineModels(const std::filesystem::path& folder);

}  // namespace ostrel::testing
