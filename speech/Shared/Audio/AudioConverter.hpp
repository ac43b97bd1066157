#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/Audio/AudioBuffer.hpp"
#include "speech/Shared/Audio/AudioConverterError.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/DecimalText.hpp"

namespace ostrel {

class AudioFileReading;

// Turns audio of any shape (files, PCM buffers, capture buffers, float arrays at another
// rate) into mono 32-bit float samples at the target rate (16 kHz by default).
// Holds no mutable state: one instance may be used from several threads at once.
class AudioConverter {
public:
    // Mono float deinterleaved at `sampleRate`; a rate that cannot form a format throws
    // std::invalid_argument.
    explicit AudioConverter(double sampleRate, bool debug = false);
    // An absent format means 16,000 Hz mono float deinterleaved; a given one is used as is.
    explicit AudioConverter(std::optional<platform::AudioFormat> targetFormat = std::nullopt, bool debug = false);

    const platform::AudioFormat& targetFormat() const { return targetFormat_; }
    bool debug() const { return debug_; }

    // Decodes the whole file, folds it to mono and converts its rate. A decoder error
    // (AudioFileError) before any audio was read passes through; one after it ends the
    // decoding with what was read and logs a warning naming the file and where it stopped.
    std::vector<float> resampleAudioFile(const std::filesystem::path& file) const;
    // The same over an open file.
    std::vector<float> resampleAudioFile(AudioFileReading& file) const;

    std::vector<float> resampleBuffer(const platform::AudioPCMBuffer& buffer) const;
    std::vector<float> resample(std::span<const float> samples, double sourceSampleRate) const;
    std::vector<float> resampleSampleBuffer(const platform::AudioSampleBuffer& sampleBuffer) const;
    platform::AudioPCMBuffer extractPCMBuffer(const platform::AudioSampleBuffer& sampleBuffer) const;

    // The buffer as one channel at its own rate: the average of its channels.
    std::vector<float> foldToMono(const platform::AudioPCMBuffer& chunk) const;

    // Frames decoded per read: the larger of 4,096 and one second at `fileSampleRate`.
    static std::uint32_t fileReadChunkFrames(double fileSampleRate);

private:
    std::vector<float> convertBuffer(const platform::AudioPCMBuffer& buffer, const platform::AudioFormat& to) const;
    std::vector<float> linearConvert(const platform::AudioPCMBuffer& buffer, const platform::AudioFormat& to) const;

    AppLogger logger_{"AudioConverter"};
    platform::AudioFormat targetFormat_;
    bool debug_ = false;
};

}  // namespace ostrel
