#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace ostrel::testing {

struct KestrilModelOptions {
    int channels = 192;
    // Log-durations of the 512 token positions (all 0 by default: one frame per token).
    std::vector<float> logw = std::vector<float>(512, 0.0f);
    float mean = 0.5f;       // prior mean of every channel
    float logSpread = -100;  // prior log-spread (very negative: the latent is the mean)
    float gain = 1.0f;       // audio = gain x channel mean of the latent, 256 samples per frame
    std::optional<int> fixedSamples;  // a constant 0.5 output of this many samples instead
    bool intAudio = false;            // "audio" as int32
};

// The nine Kestril model folders in `folder` (encoder and the eight frame buckets).
void writeKestrilModels(const std::filesystem::path& folder, const KestrilModelOptions& options = {});
// Log-duration whose rounded-up duration is k frames at speed 1.
float logDuration(int k);

}  // namespace ostrel::testing
