#pragma once

#include "platform/Error.hpp"
#include "platform/Uuid.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// The audio file could not be created or written.
class AudioFileError : public platform::Error {
public:
    using platform::Error::Error;
};

// The recordings folder: one AAC ".m4a" file per dictation, named by its id, plus drag
// links under readable names in the caches folder.
class RecordingStore {
public:
    RecordingStore(std::filesystem::path folder, std::filesystem::path dragFolder);

    // "Recordings" in the application-support folder; "Wendlow/Drag" in the caches folder.
    static RecordingStore& standard();

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& dragFolder() const { return dragFolder_; }

    // Writes 16 kHz mono samples as AAC (16 kHz, mono, 32 kbit/s). The file appears under
    // its final name only once it is complete, so a partly written recording is never found.
    std::filesystem::path save(const std::vector<float>& samples, const platform::Uuid& id) const;
    std::optional<std::filesystem::path> url(const platform::Uuid& id) const;
    std::filesystem::path location(const platform::Uuid& id) const;

    // Drops silence beyond 240 ms at the edges and shortens pauses over 1.5 s to 700 ms.
    static std::vector<float> tightened(const std::vector<float>& samples, int sampleRate);
    // "Hello world this is a test.m4a": at most 6 words and 40 characters of the text.
    static std::string fileName(const std::string& text);

    std::optional<std::filesystem::path> dragLink(const std::filesystem::path& recording,
                                                  const std::string& name) const;
    void cleanDragLinks() const;
    void prune(long olderThanDays) const;
    // The same, with the cutoff counted back from `now`.
    void prune(long olderThanDays, std::chrono::system_clock::time_point now) const;
    void deleteAll() const;
    std::int64_t totalBytes() const;

private:
    void ensureFolder() const;
    std::filesystem::path folder_;
    std::filesystem::path dragFolder_;
};

}  // namespace wendlow
