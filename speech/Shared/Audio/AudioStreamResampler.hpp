#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Audio/AudioBuffer.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

namespace ostrel {

class PCMConverter;

// Converts one live stream of capture buffers to mono float at the target rate, keeping the
// resampler between buffers: its filter runs across the seams, so a stream fed in buffers of any
// size gives the samples one conversion of the whole recording gives. The resampler holds back
// its filter's delay until drain(). Safe to call from several threads (one stream at a time).
class AudioStreamResampler {
public:
    explicit AudioStreamResampler(double targetSampleRate = 16000);
    ~AudioStreamResampler();
    AudioStreamResampler(const AudioStreamResampler&) = delete;
    AudioStreamResampler& operator=(const AudioStreamResampler&) = delete;

    // The samples this buffer completes. A buffer in another format than the one before drains
    // the earlier stream first. Conversion errors (AudioConverterError) pass through.
    std::vector<float> convert(const platform::AudioPCMBuffer& buffer);
    // The samples still held in the filter; the next buffer starts a new stream.
    std::vector<float> drain();
    // Forgets the held samples.
    void reset();

private:
    std::vector<float> drainLocked();

    AudioConverter converter_;
    std::mutex mutex_;
    std::optional<platform::AudioFormat> source_;  // the format of the stream in the filter
    std::unique_ptr<PCMConverter> resampler_;       // null while the stream needs no rate change
};

}  // namespace ostrel
