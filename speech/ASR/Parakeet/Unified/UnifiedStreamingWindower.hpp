#pragma once
// Plans the windows of the unified streaming recogniser: each ends one chunk further on,
// reaches back up to the full window, and keeps its last right-context frames for a later
// window or the final flush.

#include <cstdint>
#include <optional>

#include "speech/ASR/Parakeet/Unified/UnifiedConfig.hpp"

namespace ostrel {

struct UnifiedStreamingWindower {
    struct WindowPlan {
        std::int64_t startSample = 0;  // global, a whole number of frames
        std::int64_t endSample = 0;    // global, exclusive
        std::int64_t startFrame = 0;
        std::int64_t rightContextFrames = 0;  // look-ahead frames not to decode yet (0 for the flush)
        bool operator==(const WindowPlan&) const = default;
    };

    UnifiedConfig config;
    std::int64_t consumedSamples = 0;  // end of the last planned window
    std::int64_t decodedFrames = 0;    // advanced by the recogniser
    bool finalFlushEmitted = false;

    explicit UnifiedStreamingWindower(const UnifiedConfig& config) : config(config) {}

    // The next window for `totalSamples` received so far, or none (wait for audio, or done).
    std::optional<WindowPlan> nextWindow(std::int64_t totalSamples, bool isFinal);
    void reset() {
        consumedSamples = 0;
        decodedFrames = 0;
        finalFlushEmitted = false;
    }
};

}  // namespace ostrel
