#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ostrel {

// The initial Gaussian latent of a synthesis and its frame mask.
namespace Supertonic3LatentSampler {

// Uniform values in [0, 1) with 24-bit resolution.
using UniformSource = std::function<float()>;
// The operating system's secure random source (unseeded: every call differs).
UniformSource systemRandom();

struct NoisyLatent {
    std::vector<float> noisyLatent;  // bsz x channels x length
    std::vector<float> latentMask;   // bsz x length
    int bsz = 0, channels = 0, length = 0;
};

// The most values (bsz x channels x length) a latent may hold: 28 times the largest bucket's
// 144 x 512 at the published sizes.
inline constexpr std::int64_t maxLatentValues = std::int64_t(1) << 21;

// Throws Supertonic3Error (invalidTensorShape, stage "latent") for a size below 1, sizes whose
// products overflow, a duration that is not a finite, non-negative number of samples, and a latent
// of more than maxLatentValues values.
NoisyLatent sampleNoisyLatent(const std::vector<float>& durations, std::int64_t sampleRate, std::int64_t baseChunkSize,
                              std::int64_t chunkCompress, std::int64_t latentDim, const UniformSource& rng = systemRandom());
std::vector<float> mask(const std::vector<std::int64_t>& lengths, std::int64_t maxLen);

}  // namespace Supertonic3LatentSampler
}  // namespace ostrel
