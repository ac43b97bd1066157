#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// What an audio file may declare before any of it is decoded: the engines resample every
// file to their own rate and hold it whole, so a file outside these bounds is refused with
// its name instead of being decoded into an allocation no machine has.
struct AudioFileLimits {
    static constexpr double minSampleRate = 8000;
    static constexpr double maxSampleRate = 384000;
    static constexpr double maxSeconds = 4 * 3600;

    // Throws AudioFileError naming `path` when `sampleRate` is outside the bounds.
    static void checkSampleRate(const std::string& path, double sampleRate);
    // Throws AudioFileError naming `path` when `frames` at `sampleRate` last longer than maxSeconds.
    static void checkLength(const std::string& path, std::int64_t frames, double sampleRate);
};

}  // namespace ostrel
