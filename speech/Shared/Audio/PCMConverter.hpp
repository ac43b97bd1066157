#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Audio/AudioBuffer.hpp"

struct SwrContext;

namespace ostrel {

// Converts PCM audio of one format into another (rate, channels, sample type) with a
// band-limited resampler. Two channels become one as their average. Output is always
// 32-bit float; only the first output channel is kept.
class PCMConverter {
public:
    enum class Quality { standard, mastering };

    // Null when no converter exists between the two formats.
    static std::unique_ptr<PCMConverter> make(const platform::AudioFormat& from, const platform::AudioFormat& to,
                                              Quality quality);
    ~PCMConverter();
    PCMConverter(const PCMConverter&) = delete;
    PCMConverter& operator=(const PCMConverter&) = delete;

    // Upper bound of the output frames that `inputFrames` more input frames can produce.
    std::int64_t maxOutputFrames(std::int64_t inputFrames) const;

    // Converts the first `frames` frames of `input` and appends the first output channel to
    // `out`. Returns false on a converter failure.
    bool convert(const platform::AudioPCMBuffer& input, std::uint32_t frames, std::vector<float>& out);
    // Flushes the resampler's tail into `out`; false on failure.
    bool flush(std::vector<float>& out);

private:
    PCMConverter() = default;
    bool run(const std::uint8_t* const* in, int inFrames, std::vector<float>& out);

    ::SwrContext* swr_ = nullptr;
    platform::AudioFormat from_{};
    platform::AudioFormat to_{};
    std::vector<std::vector<float>> scratch_;
};

}  // namespace ostrel
