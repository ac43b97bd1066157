#include "speech/TTS/Kestril/Pipeline/KestrilNoise.hpp"

#include <bit>
#include <cmath>

namespace ostrel {

float KestrilNoiseSource::nextUniform() {
    state_ += increment;
    std::uint64_t x = state_;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<float>((x >> 40) + 1) / 16777216.0f;
}

float KestrilNoiseSource::nextGaussian() {
    if (spare_) {
        const float v = *spare_;
        spare_.reset();
        return v;
    }
    static const float twoPi = std::bit_cast<float>(0x40C90FDAu);
    const float u1 = nextUniform();
    const float u2 = nextUniform();
    const float r = std::sqrt(-2.0f * std::log(u1));
    const float theta = twoPi * u2;
    spare_ = r * std::sin(theta);
    return r * std::cos(theta);
}

}  // namespace ostrel
