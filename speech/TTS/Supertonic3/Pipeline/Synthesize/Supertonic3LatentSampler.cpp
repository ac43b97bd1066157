#include "speech/TTS/Supertonic3/Pipeline/Synthesize/Supertonic3LatentSampler.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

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

NoisyLatent sampleNoisyLatent(const std::vector<float>& durations, std::int64_t sampleRate, std::int64_t baseChunkSize,
                              std::int64_t chunkCompress, std::int64_t latentDim, const UniformSource& rng) {
    NoisyLatent out;
    out.bsz = static_cast<int>(durations.size());
    out.channels = static_cast<int>(latentDim * chunkCompress);
    const std::int64_t chunkSize = baseChunkSize * chunkCompress;
    const float maxDuration = durations.empty() ? 0.0f : *std::max_element(durations.begin(), durations.end());
    const auto wavLenMax = static_cast<std::int64_t>(maxDuration * static_cast<float>(sampleRate));
    const std::int64_t L = wavLenMax == 0 ? 0 : (wavLenMax + chunkSize - 1) / chunkSize;
    out.length = static_cast<int>(L);
    std::vector<std::int64_t> lengths;
    for (float d : durations) {
        const auto wavLen = static_cast<std::int64_t>(d * static_cast<float>(sampleRate));
        lengths.push_back((wavLen + chunkSize - 1) / chunkSize);
    }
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
