#include "speech/TTS/StyleTTS2/StyleTTS2Noise.hpp"

#include <cmath>
#include <stdexcept>

namespace ostrel {

namespace {
constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;

std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double unit(std::uint64_t z) {
    const double u = static_cast<double>(z >> 11) * 0x1.0p-53;
    return u == 0.0 ? 0x1.0p-1022 : u;
}
}  // namespace

float StyleTTS2NoiseSource::nextGaussian() {
    const std::uint64_t s = state;
    state = s + 2 * golden;
    const double u1 = unit(mix(s + golden));
    const double u2 = unit(mix(s + 2 * golden));
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double theta = 6.283185307179586 * u2;
    return static_cast<float>(r * std::cos(theta));
}

std::vector<float> StyleTTS2NoiseSource::nextGaussianArray(int count) {
    if (count < 0) throw std::invalid_argument("StyleTTS2 noise: negative draw count");
    std::vector<float> out(static_cast<std::size_t>(count));
    for (auto& v : out) v = nextGaussian();
    return out;
}

std::vector<double> StyleTTS2DiffusionSchedule::karrasSigmas(int numSteps, double sigmaMin, double sigmaMax, double rho) {
    if (numSteps < 2) throw std::invalid_argument("StyleTTS2 schedule: at least 2 steps");
    const double exponent = 1.0 / rho;
    const double iMax = std::pow(sigmaMax, exponent);
    const double iMin = std::pow(sigmaMin, exponent);
    std::vector<double> sigmas;
    sigmas.reserve(static_cast<std::size_t>(numSteps) + 1);
    for (int k = 0; k < numSteps; ++k)
        sigmas.push_back(std::pow(iMax + (static_cast<double>(k) / static_cast<double>(numSteps - 1)) * (iMin - iMax), rho));
    sigmas.push_back(0.0);
    return sigmas;
}

}  // namespace ostrel
