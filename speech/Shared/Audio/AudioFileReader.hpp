#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Audio/AudioBuffer.hpp"
#include "platform/Error.hpp"

namespace ostrel {

// A file that could not be opened or decoded; the text names the file and the reason.
class AudioFileError : public platform::Error {
public:
    using platform::Error::Error;
};

// An audio file open for reading, decoded into its processing format: 32-bit float,
// deinterleaved, at the file's own rate and channel count.
class AudioFileReading {
public:
    virtual ~AudioFileReading() = default;
    virtual const platform::AudioFormat& processingFormat() const = 0;
    // Length in frames (for compressed files the container's estimate).
    virtual std::int64_t length() const = 0;
    // Frames handed out so far.
    virtual std::int64_t framePosition() const = 0;
    // Decodes up to `frames` frames (at most the buffer's capacity) into `buffer`, sets its
    // frame length and returns it; 0 at the end of the file. Throws AudioFileError.
    virtual std::uint32_t read(platform::AudioPCMBuffer& buffer, std::uint32_t frames) = 0;
    // The file this reads, for messages; empty when the audio has no file.
    virtual std::filesystem::path path() const { return {}; }
};

// Opens any file the decoders know (WAV, FLAC, MP3, M4A, ...). Throws AudioFileError.
std::unique_ptr<AudioFileReading> openAudioFile(const std::filesystem::path& path);

}  // namespace ostrel
