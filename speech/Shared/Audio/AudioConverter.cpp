#include "speech/Shared/Audio/AudioConverter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "speech/Shared/Audio/AudioFileReader.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"
#include "speech/Shared/Audio/PCMConverter.hpp"

namespace ostrel {

using platform::AudioFormat;
using platform::AudioPCMBuffer;

namespace {

// The values of a floating-point buffer's frames, every channel; a resampler's filter would
// spread a NaN or infinite one over its neighbours.
template <class T, class Buffer, class Each>
void eachValue(Buffer& buffer, Each&& each) {
    const auto& f = buffer.format();
    const std::size_t perBuffer = static_cast<std::size_t>(buffer.frameLength()) * (f.interleaved ? f.channelCount : 1);
    for (std::size_t b = 0; b < buffer.bufferCount(); ++b) {
        auto* values = reinterpret_cast<std::conditional_t<std::is_const_v<Buffer>, const T, T>*>(buffer.bufferData(b));
        for (std::size_t i = 0; i < perBuffer; ++i) each(values[i]);
    }
}

template <class T>
std::optional<AudioPCMBuffer> finiteBufferOf(const AudioPCMBuffer& buffer) {
    bool found = false;
    eachValue<T>(buffer, [&](T v) { found = found || !std::isfinite(v); });
    if (!found) return std::nullopt;
    AudioPCMBuffer copy(buffer);
    eachValue<T>(copy, [](T& v) { if (!std::isfinite(v)) v = T(0); });
    return copy;
}

// The buffer with its non-finite samples as silence; none when it holds none (or holds integers).
std::optional<AudioPCMBuffer> finiteBuffer(const AudioPCMBuffer& buffer) {
    switch (buffer.format().commonFormat) {
        case platform::SampleFormat::float32: return finiteBufferOf<float>(buffer);
        case platform::SampleFormat::float64: return finiteBufferOf<double>(buffer);
        default: return std::nullopt;
    }
}

}  // namespace

AudioConverter::AudioConverter(double sampleRate, bool debug)
    : targetFormat_(AudioFormat::monoFloat(sampleRate)), debug_(debug) {
    if (!targetFormat_.isValid()) throw std::invalid_argument("AudioConverter: invalid target sample rate");
}

AudioConverter::AudioConverter(std::optional<AudioFormat> targetFormat, bool debug)
    : targetFormat_(targetFormat.value_or(AudioFormat::monoFloat(16000))), debug_(debug) {}

std::uint32_t AudioConverter::fileReadChunkFrames(double fileSampleRate) {
    const double oneSecond = std::floor(fileSampleRate);
    if (!(oneSecond > 4096)) return 4096;
    return oneSecond >= 1 << 30 ? 1u << 30 : static_cast<std::uint32_t>(oneSecond);
}

std::vector<float> AudioConverter::resampleAudioFile(const std::filesystem::path& file) const {
    auto reader = openAudioFile(file);
    return resampleAudioFile(*reader);
}

std::vector<float> AudioConverter::resampleAudioFile(AudioFileReading& file) const {
    const AudioFormat format = file.processingFormat();
    std::vector<float> mono;
    mono.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(file.length(), 0, std::int64_t{1} << 31)));
    const std::uint32_t chunk = fileReadChunkFrames(format.sampleRate);
    bool anyRead = false;
    for (;;) {
        // The length of a compressed file is an estimate: read on until the decoder ends.
        const std::int64_t remaining = file.length() - file.framePosition();
        const auto capacity = remaining > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, chunk)) : chunk;
        AudioPCMBuffer buffer(format, capacity);
        std::uint32_t got = 0;
        try {
            got = file.read(buffer, capacity);
        } catch (...) {
            if (!anyRead) throw;
            // Keep what was decoded before the damaged part, and say that the rest is missing.
            const auto name = file.path().string();
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(mono.size()) / format.sampleRate);
            logger_.warning((name.empty() ? std::string("The audio") : name + ": the audio") + " is damaged after " +
                            seconds + " s; the rest was not read");
            break;
        }
        if (got == 0) break;
        anyRead = true;
        auto part = foldToMono(buffer);
        mono.insert(mono.end(), part.begin(), part.end());
    }
    if (mono.empty()) return mono;
    if (format.sampleRate != targetFormat_.sampleRate) return resample(mono, format.sampleRate);
    return mono;
}

std::vector<float> AudioConverter::foldToMono(const AudioPCMBuffer& chunk) const {
    const std::uint32_t n = chunk.frameLength();
    if (n == 0) return {};
    const AudioFormat& f = chunk.format();
    std::vector<float> out(n);
    if (f.channelCount == 1 && f.commonFormat == platform::SampleFormat::float32) {
        const float* src = chunk.floatChannelData(0);
        const std::size_t stride = chunk.floatStride();
        for (std::uint32_t i = 0; i < n; ++i) out[i] = finiteSample(src[i * stride]);
        return out;
    }
    const float inv = 1.0f / static_cast<float>(f.channelCount);
    for (std::uint32_t i = 0; i < n; ++i) {
        float sum = 0;
        for (std::uint32_t c = 0; c < f.channelCount; ++c) sum += finiteSample(chunk.sampleAsFloat(c, i));
        out[i] = inv * sum;
    }
    return out;
}

std::vector<float> AudioConverter::resampleBuffer(const AudioPCMBuffer& buffer) const {
    if (buffer.format() == targetFormat_) {
        const float* src = buffer.floatChannelData(0);
        if (!src || buffer.frameLength() == 0) return {};
        const std::size_t stride = buffer.floatStride();
        std::vector<float> out(buffer.frameLength());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = finiteSample(src[i * stride]);
        return out;
    }
    return convertBuffer(buffer, targetFormat_);
}

std::vector<float> AudioConverter::resample(std::span<const float> samples, double sourceSampleRate) const {
    if (samples.empty()) return {};
    if (sourceSampleRate == targetFormat_.sampleRate) {
        std::vector<float> out;
        appendFinite(out, samples);
        return out;
    }
    const AudioFormat source = AudioFormat::monoFloat(sourceSampleRate);
    if (!source.isValid()) throw AudioConverterError::failedToCreateSourceFormat();
    if (samples.size() > std::numeric_limits<std::uint32_t>::max()) throw AudioConverterError::failedToCreateBuffer();
    AudioPCMBuffer buffer(source, static_cast<std::uint32_t>(samples.size()));
    std::transform(samples.begin(), samples.end(), buffer.floatChannelData(0), finiteSample);
    buffer.setFrameLength(static_cast<std::uint32_t>(samples.size()));
    const AudioFormat target = AudioFormat::monoFloat(targetFormat_.sampleRate);
    if (!target.isValid()) throw AudioConverterError::failedToCreateSourceFormat();
    return convertBuffer(buffer, target);
}

std::vector<float> AudioConverter::convertBuffer(const AudioPCMBuffer& given, const AudioFormat& to) const {
    const auto finite = finiteBuffer(given);
    const AudioPCMBuffer& buffer = finite ? *finite : given;
    const AudioFormat& from = buffer.format();
    if (from.channelCount >= 3) return linearConvert(buffer, to);
    const std::uint32_t frames = buffer.frameLength();
    if (frames == 0) return {};
    auto converter = PCMConverter::make(from, to, PCMConverter::Quality::mastering);
    if (!converter) throw AudioConverterError::failedToCreateConverter();
    const double capacity = std::ceil(to.sampleRate / from.sampleRate * static_cast<double>(frames));
    if (!(capacity >= 0 && capacity <= std::numeric_limits<std::uint32_t>::max()))
        throw AudioConverterError::failedToCreateBuffer();
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(capacity));
    if (!converter->convert(buffer, frames, out)) throw AudioConverterError::conversionFailed("the resampler rejected the input");
    if (!converter->flush(out)) throw AudioConverterError::conversionFailed("the resampler failed while draining");
    if (debug_) {
        logger_.debug("Audio conversion: " + std::to_string(frames) + " samples → " + std::to_string(out.size()) +
                      " samples, ratio: " + shortestDecimal(static_cast<double>(out.size()) / frames));
    }
    return out;
}

std::vector<float> AudioConverter::linearConvert(const AudioPCMBuffer& buffer, const AudioFormat& to) const {
    const AudioFormat& from = buffer.format();
    if (buffer.floatChannelData(0) == nullptr) throw AudioConverterError::failedToCreateBuffer();
    const std::uint32_t frames = buffer.frameLength();
    const std::uint32_t channels = from.channelCount;
    const std::size_t stride = buffer.floatStride();
    const float inv = 1.0f / static_cast<float>(channels);
    std::vector<float> mono(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) sum += buffer.floatChannelData(c)[i * stride];
        mono[i] = inv * sum;
    }
    if (from.sampleRate == to.sampleRate) return mono;
    const double step = from.sampleRate / to.sampleRate;
    const double count = std::floor(static_cast<double>(frames) / step);
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double p = step * static_cast<double>(i);
        const std::size_t k = static_cast<std::size_t>(p);
        const float f = static_cast<float>(p - static_cast<double>(k));
        if (k + 1 < frames) out[i] = (1 - f) * mono[k] + mono[k + 1] * f;
        else if (k + 1 == frames) out[i] = mono[k];
        else out[i] = 0;
    }
    if (debug_) {
        logger_.debug("Manual resampling: " + std::to_string(channels) + " channels → mono, " +
                      shortestDecimal(from.sampleRate) + "Hz → " + shortestDecimal(to.sampleRate) + "Hz");
    }
    return out;
}

AudioPCMBuffer AudioConverter::extractPCMBuffer(const platform::AudioSampleBuffer& sampleBuffer) const {
    if (!sampleBuffer.formatDescription) throw AudioConverterError::sampleBufferFormatMissing();
    const auto format = sampleBuffer.formatDescription->pcmFormat();
    if (!format) throw AudioConverterError::failedToCreateSourceFormat();
    const std::size_t n = sampleBuffer.numSamples;
    if (n > std::numeric_limits<std::uint32_t>::max()) throw AudioConverterError::failedToCreateBuffer();
    AudioPCMBuffer buffer(*format, static_cast<std::uint32_t>(n));
    buffer.setFrameLength(static_cast<std::uint32_t>(n));
    if (n > 0) {
        const std::int32_t status = sampleBuffer.copyPCMData(0, n, buffer);
        if (status != 0) throw AudioConverterError::sampleBufferCopyFailed(status);
    }
    return buffer;
}

std::vector<float> AudioConverter::resampleSampleBuffer(const platform::AudioSampleBuffer& sampleBuffer) const {
    return convertBuffer(extractPCMBuffer(sampleBuffer), targetFormat_);
}

}  // namespace ostrel
