#pragma once

#include "speech/TTS/LuxTts/LuxTtsConstants.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace ostrel {

// The 100-band natural-log mel analysis of 24 kHz prompt audio: 1024-point periodic Hann window,
// hop 256, reflection padding of 512, magnitude spectrum, HTK triangles without area
// normalisation, floor 1e-7. One extractor per synthesis; the tables are shared.
class LuxTtsMelExtractor {
public:
    LuxTtsMelExtractor();
    ~LuxTtsMelExtractor();
    LuxTtsMelExtractor(const LuxTtsMelExtractor&) = delete;
    LuxTtsMelExtractor& operator=(const LuxTtsMelExtractor&) = delete;

    // Frames of 100 values; none for fewer than 128 samples.
    std::vector<std::vector<float>> extract(const std::vector<float>& audio) const;
    static std::size_t frameCount(std::size_t sampleCount) {
        return (sampleCount + LuxTtsConstants::hopLength / 2) / LuxTtsConstants::hopLength;
    }
    // The padded signal the frames are cut from (a + 1024 samples).
    static std::vector<float> reflectPad(const std::vector<float>& audio);

    static const std::vector<float>& hannWindow();
    // 100 rows of 513 weights, row-major.
    static const std::vector<float>& melFilterbank();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel
