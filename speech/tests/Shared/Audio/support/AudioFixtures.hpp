#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::audiotest {

// A private temporary folder that also becomes TMPDIR and HOME for the test's duration.
class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Files in the folder whose name starts with `prefix`.
    std::vector<std::filesystem::path> filesStartingWith(const std::string& prefix) const;

private:
    std::filesystem::path path_;
    std::string oldTmp_, oldHome_;
    bool hadTmp_ = false, hadHome_ = false;
};

// `frames` frames of the same sine on every channel, interleaved.
std::vector<float> sineInterleaved(double rate, int channels, long frames, double hz, float amplitude = 0.5f);

// A PCM WAV file of interleaved samples: 16-bit integer or 32-bit float.
void writeWav(const std::filesystem::path& path, const std::vector<float>& interleaved, int rate, int channels,
              bool float32 = false);

// Encodes interleaved samples with an FFmpeg encoder ("flac", "libmp3lame", "aac"); the
// container follows the file's extension.
void encodeAudio(const std::filesystem::path& path, const std::string& encoder, const std::vector<float>& interleaved,
                 int rate, int channels);

}  // namespace ostrel::audiotest
