// Speech segmentation of whole recordings by the recurrent detector.

#include <algorithm>

#include "speech/VAD/VadManager.hpp"
#include "speech/VAD/VadSpeechRanges.hpp"

namespace ostrel {

std::vector<VadSegment> VadManager::segmentSpeech(std::span<const float> samples, const VadSegmentationConfig& config) {
    const auto results = processAudioSamples(samples);
    return segmentSpeech(results, static_cast<std::int64_t>(samples.size()), config);
}

std::vector<VadSegment> VadManager::segmentSpeech(const std::vector<VadResult>& results, std::int64_t totalSamples,
                                                  const VadSegmentationConfig& config) const {
    std::vector<VadSegment> segments;
    if (results.empty() || totalSamples <= 0) return segments;
    std::vector<float> probabilities;
    probabilities.reserve(results.size());
    for (const auto& r : results) probabilities.push_back(r.probability);
    const float threshold = vadThresholds(config_, config).speech;
    for (auto [start, end] : detail::detectSpeechSampleRanges(probabilities, totalSamples, threshold, config)) {
        start = std::clamp<std::int64_t>(start, 0, totalSamples);
        end = std::clamp<std::int64_t>(end, start, totalSamples);
        segments.push_back({static_cast<double>(start) / sampleRate, static_cast<double>(end) / sampleRate});
    }
    return segments;
}

std::vector<std::vector<float>> VadManager::segmentSpeechAudio(std::span<const float> samples,
                                                               const VadSegmentationConfig& config) {
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<std::vector<float>> pieces;
    for (const auto& segment : segmentSpeech(processAudioSamples(samples), count, config)) {
        const auto start = std::clamp<std::int64_t>(static_cast<std::int64_t>(segment.startTime * sampleRate), 0, count);
        const auto end = std::clamp<std::int64_t>(static_cast<std::int64_t>(segment.endTime * sampleRate), start, count);
        pieces.emplace_back(samples.begin() + start, samples.begin() + end);
    }
    return pieces;
}

}  // namespace ostrel
