#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Sample type of one PCM value.
enum class SampleFormat { float32, float64, int16, int32 };

inline std::size_t bytesPerSample(SampleFormat f) {
    switch (f) {
        case SampleFormat::float32: return 4;
        case SampleFormat::float64: return 8;
        case SampleFormat::int16: return 2;
        case SampleFormat::int32: return 4;
    }
    return 0;
}

inline const char* sampleFormatName(SampleFormat f) {
    switch (f) {
        case SampleFormat::float32: return "Float32";
        case SampleFormat::float64: return "Float64";
        case SampleFormat::int16: return "Int16";
        case SampleFormat::int32: return "Int32";
    }
    return "?";
}

// A PCM audio format: rate, channel count, sample type and layout of the channels.
struct AudioFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    SampleFormat commonFormat = SampleFormat::float32;
    bool interleaved = false;

    static AudioFormat monoFloat(double rate) { return AudioFormat{rate, 1, SampleFormat::float32, false}; }

    // A format that can hold audio: a positive finite rate and at least one channel.
    bool isValid() const { return sampleRate > 0 && sampleRate < 1e9 && channelCount > 0; }
    std::size_t bytesPerSampleValue() const { return bytesPerSample(commonFormat); }
    // Bytes of one frame within one of the format's buffers.
    std::size_t bytesPerFrameInBuffer() const { return bytesPerSample(commonFormat) * (interleaved ? channelCount : 1); }
    std::size_t bufferCount() const { return interleaved ? 1 : channelCount; }

    std::string description() const {
        return std::to_string(channelCount) + " ch, " + std::to_string(sampleRate) + " Hz, " +
               sampleFormatName(commonFormat) + (interleaved ? ", interleaved" : ", deinterleaved");
    }

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// A block of PCM frames in one format: one byte buffer per channel (deinterleaved) or a
// single buffer holding all channels frame by frame (interleaved).
class AudioPCMBuffer {
public:
    AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity)
        : format_(format), capacity_(frameCapacity), buffers_(format.bufferCount()) {
        for (auto& b : buffers_) b.assign(format.bytesPerFrameInBuffer() * frameCapacity, std::byte{0});
    }

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return capacity_; }
    std::uint32_t frameLength() const { return length_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames) { length_ = frames > capacity_ ? capacity_ : frames; }

    std::size_t bufferCount() const { return buffers_.size(); }
    std::byte* bufferData(std::size_t i) { return buffers_[i].data(); }
    const std::byte* bufferData(std::size_t i) const { return buffers_[i].data(); }
    std::size_t bufferByteCapacity(std::size_t i) const { return buffers_[i].size(); }

    // Float samples of channel `c` (null unless the format is 32-bit float). Consecutive
    // frames of the channel are floatStride() values apart.
    float* floatChannelData(std::uint32_t c) {
        return const_cast<float*>(static_cast<const AudioPCMBuffer*>(this)->floatChannelData(c));
    }
    const float* floatChannelData(std::uint32_t c) const {
        if (format_.commonFormat != SampleFormat::float32 || c >= format_.channelCount) return nullptr;
        if (format_.interleaved) return reinterpret_cast<const float*>(buffers_[0].data()) + c;
        return reinterpret_cast<const float*>(buffers_[c].data());
    }
    std::size_t floatStride() const { return format_.interleaved ? format_.channelCount : 1; }

    // Sample of channel `c` at frame `i` as a float in [-1, 1] for integer formats.
    float sampleAsFloat(std::uint32_t c, std::uint32_t i) const {
        const std::size_t bps = format_.bytesPerSampleValue();
        const std::byte* base = format_.interleaved ? buffers_[0].data() + (std::size_t(i) * format_.channelCount + c) * bps
                                                    : buffers_[c].data() + std::size_t(i) * bps;
        switch (format_.commonFormat) {
            case SampleFormat::float32: { float v; std::memcpy(&v, base, 4); return v; }
            case SampleFormat::float64: { double v; std::memcpy(&v, base, 8); return static_cast<float>(v); }
            case SampleFormat::int16: { std::int16_t v; std::memcpy(&v, base, 2); return static_cast<float>(v) / 32768.0f; }
            case SampleFormat::int32: { std::int32_t v; std::memcpy(&v, base, 4); return static_cast<float>(static_cast<double>(v) / 2147483648.0); }
        }
        return 0;
    }

private:
    AudioFormat format_;
    std::uint32_t capacity_ = 0;
    std::uint32_t length_ = 0;
    std::vector<std::vector<std::byte>> buffers_;
};

// How a captured buffer describes its samples (the stream description of a capture
// format). Only linear PCM can become an AudioFormat.
struct AudioStreamDescription {
    double sampleRate = 0;
    bool linearPCM = true;
    SampleFormat sampleFormat = SampleFormat::float32;
    std::uint32_t channelsPerFrame = 0;
    bool interleaved = true;

    std::optional<AudioFormat> pcmFormat() const {
        AudioFormat f{sampleRate, channelsPerFrame, sampleFormat, interleaved && channelsPerFrame > 1};
        if (!linearPCM || !f.isValid()) return std::nullopt;
        return f;
    }
};

// A buffer delivered by audio capture: an optional format description, a number of frames
// and the raw bytes, laid out like an AudioPCMBuffer of the described format.
struct AudioSampleBuffer {
    // Status returned by copyPCMData when the buffer holds fewer bytes than asked for.
    static constexpr std::int32_t kErrorArrayTooSmall = -12737;
    // Status returned by copyPCMData when the destination format does not match.
    static constexpr std::int32_t kErrorInvalidDestination = -12731;

    std::optional<AudioStreamDescription> formatDescription;
    std::size_t numSamples = 0;
    std::vector<std::vector<std::byte>> buffers;

    // Copies `frames` frames from `offset` into `into` (which must have the described
    // layout); 0 on success, a non-zero status otherwise.
    std::int32_t copyPCMData(std::size_t offset, std::size_t frames, AudioPCMBuffer& into) const {
        if (!formatDescription) return kErrorInvalidDestination;
        auto fmt = formatDescription->pcmFormat();
        if (!fmt || into.bufferCount() != fmt->bufferCount() || buffers.size() != fmt->bufferCount() ||
            into.format().bytesPerFrameInBuffer() != fmt->bytesPerFrameInBuffer())
            return kErrorInvalidDestination;
        if (frames > into.frameCapacity()) return kErrorInvalidDestination;
        const std::size_t stride = fmt->bytesPerFrameInBuffer();
        for (std::size_t b = 0; b < buffers.size(); ++b) {
            if ((offset + frames) * stride > buffers[b].size()) return kErrorArrayTooSmall;
        }
        for (std::size_t b = 0; b < buffers.size(); ++b) {
            if (frames > 0) std::memcpy(into.bufferData(b), buffers[b].data() + offset * stride, frames * stride);
        }
        return 0;
    }
};

}  // namespace platform
