#include "speech/Shared/Audio/AudioFileLimits.hpp"

#include "speech/Shared/Audio/AudioFileReader.hpp"

#include <cmath>
#include <cstdio>

namespace ostrel {

void AudioFileLimits::checkSampleRate(const std::string& path, double sampleRate) {
    if (sampleRate >= minSampleRate && sampleRate <= maxSampleRate) return;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", std::isfinite(sampleRate) ? sampleRate : 0.0);
    throw AudioFileError("The audio file \"" + path + "\" declares a sample rate of " + rate +
                         " Hz; only rates from 8 to 384 kHz can be read. Convert it to a common rate such as 16 or "
                         "48 kHz and try again.");
}

void AudioFileLimits::checkLength(const std::string& path, std::int64_t frames, double sampleRate) {
    if (static_cast<double>(frames) <= maxSeconds * sampleRate) return;
    throw AudioFileError("The audio file \"" + path + "\" is longer than " +
                         std::to_string(static_cast<int>(maxSeconds / 3600)) +
                         " hours, more than can be read at once. Split it into shorter files and try again.");
}

}  // namespace ostrel
