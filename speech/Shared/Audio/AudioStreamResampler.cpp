#include "speech/Shared/Audio/AudioStreamResampler.hpp"

#include "speech/Shared/Audio/PCMConverter.hpp"

namespace ostrel {

using platform::AudioFormat;
using platform::AudioPCMBuffer;

AudioStreamResampler::AudioStreamResampler(double targetSampleRate) : converter_(targetSampleRate) {}

AudioStreamResampler::~AudioStreamResampler() = default;

std::vector<float> AudioStreamResampler::convert(const AudioPCMBuffer& buffer) {
    if (buffer.frameLength() == 0) return {};
    const AudioFormat& format = buffer.format();
    const double targetRate = converter_.targetFormat().sampleRate;
    std::lock_guard lock(mutex_);
    std::vector<float> out;
    if (source_ && !(*source_ == format)) out = drainLocked();
    if (!source_) {
        if (format.sampleRate != targetRate) {
            resampler_ = PCMConverter::make(AudioFormat::monoFloat(format.sampleRate), AudioFormat::monoFloat(targetRate),
                                            PCMConverter::Quality::mastering);
            // A rate the band-limited resampler cannot take is converted buffer by buffer.
            if (!resampler_) {
                auto converted = converter_.resampleBuffer(buffer);
                out.insert(out.end(), converted.begin(), converted.end());
                return out;
            }
        }
        source_ = format;
    }
    // The same steps as a whole file: fold to mono, then change the rate.
    const auto mono = converter_.foldToMono(buffer);
    if (!resampler_) {
        out.insert(out.end(), mono.begin(), mono.end());
        return out;
    }
    AudioPCMBuffer monoBuffer(AudioFormat::monoFloat(format.sampleRate), static_cast<std::uint32_t>(mono.size()));
    std::copy(mono.begin(), mono.end(), monoBuffer.floatChannelData(0));
    monoBuffer.setFrameLength(static_cast<std::uint32_t>(mono.size()));
    if (!resampler_->convert(monoBuffer, monoBuffer.frameLength(), out))
        throw AudioConverterError::conversionFailed("the resampler rejected the input");
    return out;
}

std::vector<float> AudioStreamResampler::drain() {
    std::lock_guard lock(mutex_);
    return drainLocked();
}

std::vector<float> AudioStreamResampler::drainLocked() {
    std::vector<float> out;
    auto resampler = std::move(resampler_);
    source_.reset();
    if (resampler && !resampler->flush(out)) throw AudioConverterError::conversionFailed("the resampler failed while draining");
    return out;
}

void AudioStreamResampler::reset() {
    std::lock_guard lock(mutex_);
    resampler_.reset();
    source_.reset();
}

}  // namespace ostrel
