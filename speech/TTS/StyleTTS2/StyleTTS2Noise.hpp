#pragma once

#include <cstdint>
#include <vector>

namespace ostrel {

// Seeded standard-normal draws for the diffusion sampler: two SplitMix64 outputs per draw,
// the cosine half of Box-Muller. Copies are independent generators.
struct StyleTTS2NoiseSource {
    static constexpr std::uint64_t zeroSeedReplacement = 0xDEADBEEFCAFEBABEull;

    explicit StyleTTS2NoiseSource(std::uint64_t seed) : state(seed == 0 ? zeroSeedReplacement : seed) {}

    float nextGaussian();
    // Throws std::invalid_argument for a negative count.
    std::vector<float> nextGaussianArray(int count);

    std::uint64_t state;
};

// The Karras noise-level schedule: numSteps levels from sigmaMax down to sigmaMin, then 0.
namespace StyleTTS2DiffusionSchedule {
// Throws std::invalid_argument when numSteps < 2.
std::vector<double> karrasSigmas(int numSteps, double sigmaMin, double sigmaMax, double rho);
}

}  // namespace ostrel
