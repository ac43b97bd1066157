#pragma once

// Audio with every 97th sample lying (NaN, +inf, -inf in turn), and the same audio with those
// samples silent: a recogniser must hear the two alike.

#include <limits>
#include <utility>
#include <vector>

#include "platform/Audio/AudioBuffer.hpp"

namespace ostrel::testing {

inline std::pair<std::vector<float>, std::vector<float>> withNonFiniteSamples(std::vector<float> audio) {
    auto silent = audio;
    const float lies[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < audio.size(); i += 97) {
        audio[i] = lies[(i / 97) % 3];
        silent[i] = 0.0f;
    }
    return {std::move(audio), std::move(silent)};
}

// Samples as a capture buffer of 32-bit floats at `rate` with `channels` interleaved channels,
// each sample repeated `repeat` times (so 16 kHz audio repeated 3 times lasts as long at 48 kHz).
inline platform::AudioPCMBuffer captureBufferOf(const std::vector<float>& samples, double rate = 16000,
                                                std::uint32_t channels = 1, std::size_t repeat = 1) {
    const auto frames = static_cast<std::uint32_t>(samples.size() * repeat);
    platform::AudioPCMBuffer b(platform::AudioFormat{rate, channels, platform::SampleFormat::float32, channels > 1}, frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c) b.floatChannelData(c)[i * b.floatStride()] = samples[i / repeat];
    b.setFrameLength(frames);
    return b;
}

}  // namespace ostrel::testing
