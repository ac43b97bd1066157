#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ostrel {

// Encodes float samples as a complete 16-bit mono PCM WAV file image (44-byte header).
struct AudioWAV {
    static std::vector<std::uint8_t> data(std::span<const float> samples, double sampleRate, bool normalize);
};

}  // namespace ostrel
