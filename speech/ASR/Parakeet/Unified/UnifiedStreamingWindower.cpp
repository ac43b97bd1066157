#include "speech/ASR/Parakeet/Unified/UnifiedStreamingWindower.hpp"

#include <algorithm>

namespace ostrel {

std::optional<UnifiedStreamingWindower::WindowPlan> UnifiedStreamingWindower::nextWindow(std::int64_t totalSamples,
                                                                                         bool isFinal) {
    if (finalFlushEmitted) return std::nullopt;
    // The first window also needs its look-ahead.
    const std::int64_t need = config.chunkSamples() + (consumedSamples == 0 ? config.rightSamples() : 0);
    std::int64_t end = consumedSamples + need;
    if (totalSamples < end) {
        if (!isFinal) return std::nullopt;
        end = totalSamples;
        const bool pending = consumedSamples < totalSamples || (consumedSamples == totalSamples && totalSamples >= 1);
        if (!pending) return std::nullopt;
    }
    const bool flush = isFinal && end >= totalSamples;
    if (flush) finalFlushEmitted = true;
    const std::int64_t fs = config.frameSamples;
    std::int64_t start = std::max<std::int64_t>(0, end - config.windowSamples());
    start = (start + fs - 1) / fs * fs;
    consumedSamples = end;
    return WindowPlan{start, end, start / fs, flush ? 0 : config.rightFrames};
}

}  // namespace ostrel
