#include "speech/TTS/Supertonic3/Pipeline/Synthesize/Supertonic3LatentSampler.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "speech/TTS/Supertonic3/Supertonic3Error.hpp"

namespace ostrel::Supertonic3LatentSampler {

UniformSource systemRandom() {
    auto device = std::make_shared<std::random_device>();
    return [device] {
        const std::uint64_t bits = (std::uint64_t((*device)()) << 32) | std::uint64_t((*device)());
        return static_cast<float>(bits & 0xFFFFFFull) / 16777216.0f;
    };
}

std::vector<float> mask(const std::vector<std::int64_t>& lengths, std::int64_t maxLen) {
    const std::size_t width = maxLen < 0 ? 0 : std::size_t(maxLen);
    std::vector<float> out(lengths.size() * width, 0.0f);
    for (std::size_t i = 0; i < lengths.size(); ++i)
        for (std::int64_t j = 0; j < std::min(lengths[i], maxLen); ++j) out[i * width + std::size_t(j)] = 1.0f;
    return out;
}

namespace {

[[noreturn]] void refuse(const std::string& expected, const std::string& got) {
    throw Supertonic3Error::invalidTensorShape("latent", expected, got);
}

// integer(d x float(rate)), refused when the product is not a number of samples a latent can hold.
std::int64_t samplesOf(float seconds, std::int64_t sampleRate) {
    const float product = seconds * static_cast<float>(sampleRate);
    if (!std::isfinite(product) || product < 0.0f || product >= 4.0e18f)
        refuse("a duration of 0 or more samples below 4e18", "duration " + std::to_string(seconds) + " s at " +
                                                                 std::to_string(sampleRate) + " Hz");
    return static_cast<std::int64_t>(product);
}

std::int64_t framesOf(std::int64_t samples, std::int64_t chunkSize) {
    return samples / chunkSize + (samples % chunkSize != 0 ? 1 : 0);
}

}  // namespace

NoisyLatent sampleNoisyLatent(const std::vector<float>& durations, std::int64_t sampleRate, std::int64_t baseChunkSize,
                              std::int64_t chunkCompress, std::int64_t latentDim, const UniformSource& rng) {
    NoisyLatent out;
    std::int64_t channels = 0, chunkSize = 0;
    if (sampleRate < 1 || baseChunkSize < 1 || chunkCompress < 1 || latentDim < 1 ||
        __builtin_mul_overflow(latentDim, chunkCompress, &channels) ||
        __builtin_mul_overflow(baseChunkSize, chunkCompress, &chunkSize))
        refuse("positive sizes whose products fit 64 bits",
               "sample rate " + std::to_string(sampleRate) + ", base chunk " + std::to_string(baseChunkSize) +
                   ", compress " + std::to_string(chunkCompress) + ", latent dim " + std::to_string(latentDim));
    const float maxDuration = durations.empty() ? 0.0f : *std::max_element(durations.begin(), durations.end());
    const std::int64_t wavLenMax = durations.empty() ? 0 : samplesOf(maxDuration, sampleRate);
    const std::int64_t L = wavLenMax == 0 ? 0 : framesOf(wavLenMax, chunkSize);
    std::vector<std::int64_t> lengths;
    for (float d : durations) lengths.push_back(framesOf(samplesOf(d, sampleRate), chunkSize));
    // The noise is drawn value by value: a latent past the bound would take minutes and gigabytes.
    const auto bsz = static_cast<std::int64_t>(durations.size());
    std::int64_t values = 0;
    if (__builtin_mul_overflow(bsz, channels, &values) || __builtin_mul_overflow(values, L, &values) ||
        values > maxLatentValues)
        refuse("at most " + std::to_string(maxLatentValues) + " values",
               std::to_string(bsz) + " x " + std::to_string(channels) + " x " + std::to_string(L));
    out.bsz = static_cast<int>(bsz);
    out.channels = static_cast<int>(channels);
    out.length = static_cast<int>(L);
    out.latentMask = mask(lengths, L);
    out.noisyLatent.assign(std::size_t(out.bsz) * std::size_t(out.channels) * std::size_t(L), 0.0f);
    for (std::size_t i = 0; i < out.noisyLatent.size(); ++i) {
        const float u1 = rng();
        const float u2 = rng();
        const float u1c = u1 <= 0.0001f ? 0.0001f : u1;
        out.noisyLatent[i] = std::cos(6.283185f * u2) * std::sqrt(-2.0f * std::log(u1c));
    }
    for (std::size_t b = 0; b < lengths.size(); ++b)
        for (int c = 0; c < out.channels; ++c)
            for (std::int64_t t = std::max<std::int64_t>(lengths[b], 0); t < L; ++t)
                out.noisyLatent[(b * std::size_t(out.channels) + std::size_t(c)) * std::size_t(L) + std::size_t(t)] = 0.0f;
    return out;
}

}  // namespace ostrel::Supertonic3LatentSampler
