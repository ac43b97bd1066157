// Live speech start and end events of the recurrent detector.

#include <algorithm>
#include <cmath>

#include "speech/VAD/VadManager.hpp"

namespace ostrel {

VadStreamResult VadManager::processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                                  const VadSegmentationConfig& config, bool returnSeconds,
                                                  int timeResolution) {
    const VadResult result = processChunk(chunk, state.modelState);
    const float p = result.probability;
    const auto n = static_cast<std::int64_t>(chunk.size());
    const std::int64_t end = state.processedSamples + n;
    const VadThresholds thresholds = vadThresholds(config_, config);
    const std::int64_t padding = vadSamples(config.speechPadding());
    const std::int64_t minSilence = vadSamples(config.minSilenceDuration());

    VadStreamResult out;
    out.probability = p;
    out.state = {result.outputState, state.triggered, state.tempEndSample, end};
    auto& next = out.state;
    if (p >= thresholds.speech) {
        if (!next.triggered)
            out.event = VadStreamEvent{VadStreamEvent::Kind::speechStart,
                                       std::max<std::int64_t>(0, state.processedSamples - padding), std::nullopt};
        next.triggered = true;
        next.tempEndSample.reset();
    } else if (p < thresholds.silence && next.triggered) {
        if (!next.tempEndSample) next.tempEndSample = end;
        if (end - *next.tempEndSample >= minSilence) {
            out.event = VadStreamEvent{VadStreamEvent::Kind::speechEnd,
                                       std::max<std::int64_t>(0, *next.tempEndSample + padding - n), std::nullopt};
            next.triggered = false;
            next.tempEndSample.reset();
        }
    }
    if (out.event && returnSeconds) {
        const double scale = std::pow(10.0, timeResolution);
        out.event->time = std::round(static_cast<double>(out.event->sampleIndex) / sampleRate * scale) / scale;
    }
    return out;
}

}  // namespace ostrel
