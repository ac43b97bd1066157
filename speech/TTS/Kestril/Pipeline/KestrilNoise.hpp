#pragma once

#include <cstdint>
#include <optional>

namespace ostrel {

// Seeded standard-normal draws for the Kestril latent: SplitMix64 uniforms feeding Box-Muller
// in single precision, the sine half kept for the next draw. One source per chunk.
class KestrilNoiseSource {
public:
    static constexpr std::uint64_t increment = 0x9E3779B97F4A7C15ull;

    explicit KestrilNoiseSource(std::uint64_t seed) : state_(seed == 0 ? increment : seed) {}

    // In (0, 1].
    float nextUniform();
    float nextGaussian();

private:
    std::uint64_t state_;
    std::optional<float> spare_;
};

}  // namespace ostrel
