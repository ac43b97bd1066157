#include "speech/Shared/Audio/AudioSampleSource.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/Error.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

namespace ostrel {
namespace {

// Copied samples as an engine hears them: NaN and infinite values are silence.
void silenceCopied(float* destination, long n) { std::transform(destination, destination + n, destination, finiteSample); }

void copyRange(const float* source, long available, float* destination, long offset, long count) {
    if (count < 1 || available < 1) return;
    if (offset < 0) offset = 0;
    if (offset >= available) return;
    const long n = std::min(count, available - offset);
    std::memcpy(destination, source + offset, sizeof(float) * static_cast<std::size_t>(n));
    silenceCopied(destination, n);
}

}  // namespace

void ArrayAudioSampleSource::copySamples(float* destination, long offset, long count) const {
    copyRange(samples.data(), sampleCount(), destination, offset, count);
}

std::shared_ptr<const MappedFileData> MappedFileData::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw platform::Error("Cannot read " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        throw platform::Error("Cannot read " + path.string() + ": " + std::strerror(e));
    }
    std::shared_ptr<MappedFileData> m(new MappedFileData());
    m->size_ = static_cast<std::size_t>(st.st_size);
    if (m->size_ > 0) {
        void* p = ::mmap(nullptr, m->size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            m->data_ = static_cast<const std::byte*>(p);
            m->mapped_ = true;
        } else {
            // Not mappable here: read it instead.
            m->copy_.resize(m->size_);
            std::size_t done = 0;
            while (done < m->size_) {
                const ssize_t r = ::pread(fd, m->copy_.data() + done, m->size_ - done, static_cast<off_t>(done));
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) {
                    // A failed read is an error, never a shorter file.
                    const int e = errno;
                    ::close(fd);
                    throw platform::Error("Cannot read " + path.string() + ": " + std::strerror(e));
                }
                if (r == 0) break;  // the file is shorter than it stated
                done += static_cast<std::size_t>(r);
            }
            m->copy_.resize(done);
            m->size_ = done;
            m->data_ = m->copy_.data();
        }
    }
    ::close(fd);
    return m;
}

MappedFileData::~MappedFileData() {
    if (mapped_) ::munmap(const_cast<std::byte*>(data_), size_);
}

DiskBackedAudioSampleSource::DiskBackedAudioSampleSource(std::shared_ptr<const MappedFileData> mappedData,
                                                         std::filesystem::path fileURL)
    : mappedData_(std::move(mappedData)),
      fileURL_(std::move(fileURL)),
      sampleCount_(mappedData_ ? static_cast<long>(mappedData_->size() / floatStride) : 0) {}

void DiskBackedAudioSampleSource::copySamples(float* destination, long offset, long count) const {
    if (!mappedData_ || sampleCount_ < 1 || count < 1) return;
    if (offset < 0) offset = 0;
    if (offset >= sampleCount_) return;
    const long n = std::min(count, sampleCount_ - offset);
    std::memcpy(destination, mappedData_->data() + offset * floatStride, sizeof(float) * static_cast<std::size_t>(n));
    silenceCopied(destination, n);
}

void DiskBackedAudioSampleSource::cleanup() const noexcept {
    std::error_code ec;
    std::filesystem::remove(fileURL_, ec);
}

}  // namespace ostrel
