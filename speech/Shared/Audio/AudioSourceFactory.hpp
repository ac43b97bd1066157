#pragma once

#include <cstdint>
#include <filesystem>

#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/DecimalText.hpp"
#include "speech/Shared/Audio/AudioSampleSource.hpp"
#include "speech/Shared/Audio/AudioSourceError.hpp"

namespace ostrel {

class AudioFileReading;

// Builds disk-backed sample sources from audio files, converting piece by piece so that
// memory stays at a few conversion buffers whatever the file's length.
class AudioSourceFactory {
public:
    struct Result {
        DiskBackedAudioSampleSource source;
        double loadDuration = 0;  // seconds, from the call to the moment the mapping exists
    };

    AudioSourceFactory() = default;

    // Converts the file to mono float at `targetSampleRate` into a temporary file
    // "ostrel-streaming-<UUID>.raw" and maps it. Fails only with AudioSourceError; the
    // temporary file is removed when the build fails.
    Result makeDiskBackedSource(const std::filesystem::path& file, int targetSampleRate) const;
    // The same over an open file.
    Result makeDiskBackedSource(AudioFileReading& file, int targetSampleRate) const;

    static constexpr std::uint32_t kInputBufferFrames = 16384;
    // Frames the conversion output buffer must hold for one input buffer (before the
    // 1,024-frame minimum).
    static std::int64_t requiredOutputFrames(double inputRate, double outputRate);
    // The output buffer's capacity: at least 1,024 frames.
    static std::int64_t outputBufferFrames(double inputRate, double outputRate);
    // A fresh temporary file path in the user's temporary folder.
    static std::filesystem::path temporaryFilePath();

private:
    Result build(AudioFileReading* opened, const std::filesystem::path* file, int targetSampleRate) const;

    AppLogger logger_{"AudioSourceFactory"};
};

}  // namespace ostrel
