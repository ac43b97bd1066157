#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

namespace ostrel {

// Random access to mono float samples at a fixed rate, wherever they live.
class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;
    virtual long sampleCount() const = 0;
    // Copies up to `count` samples from `offset` (a negative offset reads from 0) into the
    // first slots of `destination`, which holds at least `count` floats; slots beyond the
    // available samples are left untouched.
    virtual void copySamples(float* destination, long offset, long count) const = 0;
};

// Samples held in memory.
class ArrayAudioSampleSource final : public AudioSampleSource {
public:
    explicit ArrayAudioSampleSource(std::vector<float> samples) : samples(std::move(samples)) {}
    long sampleCount() const override { return static_cast<long>(samples.size()); }
    void copySamples(float* destination, long offset, long count) const override;

    std::vector<float> samples;
};

// Read-only bytes of a whole file, memory-mapped where possible.
class MappedFileData {
public:
    // Throws platform::Error when the file cannot be read.
    static std::shared_ptr<const MappedFileData> open(const std::filesystem::path& path);
    ~MappedFileData();
    MappedFileData(const MappedFileData&) = delete;
    MappedFileData& operator=(const MappedFileData&) = delete;

    const std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool isMapped() const { return mapped_; }

private:
    MappedFileData() = default;
    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::vector<std::byte> copy_;
};

// Raw native-endian 32-bit floats in a memory-mapped temporary file. Copies share the
// mapping and the file; cleanup() on any copy deletes the file for all of them.
class DiskBackedAudioSampleSource final : public AudioSampleSource {
public:
    DiskBackedAudioSampleSource(std::shared_ptr<const MappedFileData> mappedData, std::filesystem::path fileURL);

    long sampleCount() const override { return sampleCount_; }
    void copySamples(float* destination, long offset, long count) const override;
    // Removes the file; a file already gone is not an error. Never fails.
    void cleanup() const noexcept;

    const std::filesystem::path& fileURL() const { return fileURL_; }
    static constexpr long floatStride = 4;

private:
    std::shared_ptr<const MappedFileData> mappedData_;
    std::filesystem::path fileURL_;
    long sampleCount_ = 0;
};

}  // namespace ostrel
