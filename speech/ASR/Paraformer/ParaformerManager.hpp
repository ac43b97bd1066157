#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "speech/ASR/Paraformer/ParaformerModels.hpp"

namespace platform::ml {
class MultiArray;
}

namespace ostrel {

// One token's text with the stretch of audio it was heard in, in seconds.
struct TimestampedSegment {
    double startTime = 0;
    double endTime = 0;
    std::string text;
    bool operator==(const TimestampedSegment&) const = default;
};

// The Paraformer recogniser: whole buffers of 16 kHz mono samples (at most 512 feature frames,
// the rest cut with a warning) to Chinese text, by integrate-and-fire token positions and one
// decoder call. Holds no state between calls.
class ParaformerManager {
public:
    explicit ParaformerManager(ParaformerModels models) : models_(std::move(models)) {}

    static ParaformerManager load(ParaformerPrecision precision = ParaformerPrecision::int8,
                                  DownloadProgressHandler progressHandler = {});

    std::string transcribe(const std::vector<float>& audio) const;
    std::string transcribe(const std::filesystem::path& audioFile) const;
    std::vector<TimestampedSegment> transcribeWithTimestamps(const std::vector<float>& audio) const;
    std::vector<TimestampedSegment> transcribeWithTimestamps(const std::filesystem::path& audioFile) const;

    const ParaformerModels& models() const noexcept { return models_; }

private:
    struct Recognised;
    // The shared steps: features, encoder, weights, integrate-and-fire, decoder.
    Recognised recognise(const std::vector<float>& audio) const;
    std::string decode(const platform::ml::MultiArray& logits, int tokenCount) const;
    std::vector<TimestampedSegment> decodeWithTimestamps(const platform::ml::MultiArray& logits, int tokenCount,
                                                         const std::vector<float>& alphas,
                                                         const std::vector<float>& audio) const;

    ParaformerModels models_;
};

// The timing pass over the weights and the audio's loudness.
namespace ParaformerTiming {
// Indices at which a running sum of the values reaches the threshold (1.0 subtracted each time).
std::vector<int> cifWoHiddenFireIndices(const std::vector<float>& alphas, float threshold);
// Root mean square of each whole hop of samples.
std::vector<float> energyEnvelope(const std::vector<float>& audio, int sampleRate, double hopSec);
// Centred moving average (shorter at the ends).
std::vector<float> smooth(const std::vector<float>& values, int window);
// The element at q x (count - 1) of the sorted values, no interpolation; 0 when empty.
float percentile(std::vector<float> values, float q);
}  // namespace ParaformerTiming

}  // namespace ostrel
