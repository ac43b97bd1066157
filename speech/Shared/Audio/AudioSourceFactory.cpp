#include "speech/Shared/Audio/AudioSourceFactory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Paths.hpp"
#include "platform/Uuid.hpp"
#include "speech/Shared/Audio/AudioFileReader.hpp"
#include "speech/Shared/Audio/PCMConverter.hpp"

namespace ostrel {

AudioSourceError AudioSourceError::failedToAllocateBuffer(const std::string& name, long long requestedFrames) {
    std::string lower = name;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return processingFailed("Failed to allocate " + lower + " buffer (" + std::to_string(requestedFrames) + " frames)");
}

namespace {

// The temporary file while it is being built: closed once more on every way out and
// removed unless the build succeeded.
struct TemporaryFile {
    std::filesystem::path path;
    int fd = -1;
    bool keep = false;

    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!keep) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }

    void writeAll(const float* data, std::size_t count) {
        const auto* p = reinterpret_cast<const char*>(data);
        std::size_t left = count * sizeof(float);
        while (left > 0) {
            const ssize_t w = ::write(fd, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) throw platform::Error("Failed to write " + path.string() + ": " + std::strerror(errno));
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }

    void flushAndClose() {
        if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
            throw platform::Error("Failed to flush " + path.string() + ": " + std::strerror(errno));
        const int rc = ::close(fd);
        fd = -1;
        if (rc != 0) throw platform::Error("Failed to close " + path.string() + ": " + std::strerror(errno));
    }
};

// Converts every frame of `file` and writes it to `out`; returns the number of samples.
std::int64_t streamConvert(AudioFileReading& file, PCMConverter& converter, const platform::AudioFormat& outFormat,
                           TemporaryFile& out) {
    const platform::AudioFormat inFormat = file.processingFormat();
    std::unique_ptr<platform::AudioPCMBuffer> input;
    try {
        input = std::make_unique<platform::AudioPCMBuffer>(inFormat, AudioSourceFactory::kInputBufferFrames);
    } catch (const std::bad_alloc&) {
        throw AudioSourceError::failedToAllocateBuffer("Input", AudioSourceFactory::kInputBufferFrames);
    }
    const auto required = AudioSourceFactory::requiredOutputFrames(inFormat.sampleRate, outFormat.sampleRate);
    std::vector<float> output;
    try {
        output.reserve(static_cast<std::size_t>(AudioSourceFactory::outputBufferFrames(inFormat.sampleRate, outFormat.sampleRate)));
    } catch (const std::exception&) {
        throw AudioSourceError::failedToAllocateBuffer("Output", required);
    }
    std::int64_t written = 0;
    bool ended = false;
    while (!ended) {
        output.clear();
        std::uint32_t got = 0;
        try {
            got = file.read(*input, AudioSourceFactory::kInputBufferFrames);
        } catch (const std::exception& e) {
            throw AudioSourceError::processingFailed(std::string("Failed while reading audio: ") + e.what());
        }
        bool ok;
        if (got > 0) {
            ok = converter.convert(*input, got, output);
        } else {
            ended = true;
            ok = converter.flush(output);
        }
        if (!ok) throw AudioSourceError::processingFailed("Audio conversion failed: the resampler rejected the input");
        if (!output.empty()) {
            out.writeAll(output.data(), output.size());
            written += static_cast<std::int64_t>(output.size());
        }
    }
    return written;
}

}  // namespace

std::int64_t AudioSourceFactory::requiredOutputFrames(double inputRate, double outputRate) {
    return static_cast<std::int64_t>(std::ceil(outputRate * kInputBufferFrames / inputRate));
}

std::int64_t AudioSourceFactory::outputBufferFrames(double inputRate, double outputRate) {
    return std::max<std::int64_t>(requiredOutputFrames(inputRate, outputRate), 1024);
}

std::filesystem::path AudioSourceFactory::temporaryFilePath() {
    return platform::temporaryDirectory() / ("ostrel-streaming-" + platform::Uuid::random().string() + ".raw");
}

AudioSourceFactory::Result AudioSourceFactory::makeDiskBackedSource(const std::filesystem::path& file,
                                                                    int targetSampleRate) const {
    return build(nullptr, &file, targetSampleRate);
}

AudioSourceFactory::Result AudioSourceFactory::makeDiskBackedSource(AudioFileReading& file, int targetSampleRate) const {
    return build(&file, nullptr, targetSampleRate);
}

AudioSourceFactory::Result AudioSourceFactory::build(AudioFileReading* opened, const std::filesystem::path* path,
                                                     int targetSampleRate) const {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<TemporaryFile> temp;
    try {
        std::unique_ptr<AudioFileReading> owned;
        if (!opened) {
            owned = openAudioFile(*path);
            opened = owned.get();
        }
        AudioFileReading& file = *opened;
        const platform::AudioFormat inFormat = file.processingFormat();
        const platform::AudioFormat outFormat = platform::AudioFormat::monoFloat(targetSampleRate);

        temp = std::make_unique<TemporaryFile>();
        temp->path = temporaryFilePath();
        // Created exclusively and private to the user: the folder may be shared.
        temp->fd = ::open(temp->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (temp->fd < 0) {
            temp->keep = true;  // not ours: never remove a file we did not create
            throw AudioSourceError::processingFailed("Failed to create temporary audio buffer at " + temp->path.string());
        }

        auto converter = PCMConverter::make(inFormat, outFormat, PCMConverter::Quality::standard);
        if (!converter) {
            throw AudioSourceError::processingFailed("Unsupported audio format " + inFormat.description() +
                                                     "; failed to create converter");
        }
        logger_.debug("Streaming conversion " + shortestDecimal(inFormat.sampleRate) + "Hz×" +
                      std::to_string(inFormat.channelCount) + "ch → " + shortestDecimal(outFormat.sampleRate) + "Hz×" +
                      std::to_string(outFormat.channelCount) + "ch");

        std::int64_t written = 0;
        try {
            written = streamConvert(file, *converter, outFormat, *temp);
        } catch (const std::exception& e) {
            logger_.error(std::string("Streaming conversion failed before file mapping: ") + e.what());
            throw;
        }
        temp->flushAndClose();

        std::error_code ec;
        const auto bytes = std::filesystem::file_size(temp->path, ec);
        if (!ec) logger_.debug("Streaming audio temp file size=" + std::to_string(bytes) + " bytes");
        logger_.debug("Streaming audio total samples=" + std::to_string(written));

        auto mapped = MappedFileData::open(temp->path);
        DiskBackedAudioSampleSource source(mapped, temp->path);
        if (source.sampleCount() != written) {
            logger_.warning("Mapped sample count mismatch (reported=" + std::to_string(source.sampleCount()) +
                            ", tracked=" + std::to_string(written) + "); continuing");
        }
        const double loadDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        temp->keep = true;
        return Result{std::move(source), loadDuration};
    } catch (const AudioSourceError&) {
        throw;
    } catch (const std::exception& e) {
        const std::string text = std::string("Streaming audio source creation failed: ") + e.what();
        logger_.error(text);
        throw AudioSourceError::processingFailed(text);
    }
}

}  // namespace ostrel
