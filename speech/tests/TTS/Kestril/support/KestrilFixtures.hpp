#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "TTS/Shared/support/AudioLies.hpp"

namespace ostrel::testing {

struct KestrilModelOptions {
    int channels = 192;
    // Log-durations of the 512 token positions (all 0 by default: one frame per token).
    std::vector<float> logw = std::vector<float>(512, 0.0f);
    // The encoder's prior at token position j and channel c, zero where x_mask is 0:
    // m_p = (mean + tokenWeight x token j (+ the sums below)) x (1 + channelStep x c),
    // logs_p = (logSpread + logsTokenWeight x token j) x (1 + channelStep x c).
    float mean = 0.5f;
    float tokenWeight = 0.01f;
    // Added to the mean at every position: weight x the sum of x_mask, weight x the sum of the ids.
    float maskSumWeight = 0.0f;
    float tokenSumWeight = 0.0f;
    float logSpread = -100;  // very negative: the latent is the mean
    float logsTokenWeight = 0.01f;
    float channelStep = 0.0f;  // 0: the same prior in every channel
    float gain = 1.0f;       // audio = gain x y_mask x channel mean of the latent, 256 samples per frame,
    float yMaskSumWeight = 0.0f;  // + this x the sum of y_mask over the whole bucket
    std::optional<int> fixedSamples;  // a constant 0.5 output of this many samples instead
    AudioLie audioLie = AudioLie::none;  // what the synthesizer does to the audio it computed
};

// The nine Kestril model folders in `folder` (encoder and the eight frame buckets).
void writeKestrilModels(const std::filesystem::path& folder, const KestrilModelOptions& options = {});
// Log-duration whose rounded-up duration is k frames at speed 1.
float logDuration(int k);

}  // namespace ostrel::testing
