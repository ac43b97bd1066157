#include "speech/VAD/VadSpeechRanges.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ostrel::detail {

namespace {

constexpr std::int64_t chunk = 4096;

// A pause inside speech that could serve as a split point.
struct CandidateSilence {
    std::int64_t start;
    std::int64_t duration;
    float minProbability;
};

// Among the pauses clear enough for a split the longest; failing that, the longest of all
// or the latest, as configured. The earliest wins among equals.
std::optional<CandidateSilence> chooseSplit(const std::vector<CandidateSilence>& candidates,
                                            const VadSegmentationConfig& config) {
    auto longest = [&](auto&& accept) {
        std::optional<CandidateSilence> best;
        for (const auto& c : candidates)
            if (accept(c) && (!best || c.duration > best->duration)) best = c;
        return best;
    };
    if (auto clear = longest([&](const CandidateSilence& c) { return c.minProbability <= config.silenceThresholdForSplit(); }))
        return clear;
    if (candidates.empty()) return std::nullopt;
    if (!config.useMaxPossibleSilenceAtMaxSpeech()) return candidates.back();
    return longest([](const CandidateSilence&) { return true; });
}

void pad(std::vector<SampleRange>& ranges, std::int64_t padding, std::int64_t length) {
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        if (k == 0) ranges[k].first = std::max<std::int64_t>(0, ranges[k].first - padding);
        if (k + 1 < ranges.size()) {
            const std::int64_t gap = ranges[k + 1].first - ranges[k].second;
            const std::int64_t share = gap < 2 * padding ? gap / 2 : padding;
            ranges[k].second = std::min(ranges[k].second + share, length);
            ranges[k + 1].first = std::max<std::int64_t>(0, ranges[k + 1].first - share);
        } else {
            ranges[k].second = std::min(ranges[k].second + padding, length);
        }
    }
    std::vector<SampleRange> kept;
    for (auto [start, end] : ranges) {
        start = std::clamp<std::int64_t>(start, 0, length);
        end = std::clamp<std::int64_t>(end, start, length);
        if (start < end) kept.emplace_back(start, end);
    }
    ranges = std::move(kept);
}

}  // namespace

std::vector<SampleRange> detectSpeechSampleRanges(const std::vector<float>& probabilities,
                                                  std::int64_t audioLength, float threshold,
                                                  const VadSegmentationConfig& config) {
    std::vector<SampleRange> ranges;
    if (probabilities.empty()) return ranges;

    const float speechThreshold = threshold;
    const float silenceThreshold = config.effectiveNegativeThreshold(threshold);
    const std::int64_t minSpeech = vadSamples(config.minSpeechDuration());
    const std::int64_t minSilence = vadSamples(config.minSilenceDuration());
    const std::int64_t padding = vadSamples(config.speechPadding());
    const bool bounded = std::isfinite(config.maxSpeechDuration());
    const std::int64_t maxSpeech =
        bounded ? std::max<std::int64_t>(0, vadSamples(config.maxSpeechDuration()) - chunk - 2 * padding) : 0;
    const std::int64_t minSplitSilence = vadSamples(config.minSilenceAtMaxSpeech());

    bool triggered = false;
    std::int64_t start = 0;
    std::optional<std::int64_t> tempEnd;
    std::optional<float> tempMin;
    std::vector<CandidateSilence> candidates;
    auto keep = [&](std::int64_t from, std::int64_t to) {
        if (from < to && to - from >= minSpeech) ranges.emplace_back(from, std::min(audioLength, to));
    };
    auto leaveSpeech = [&] {
        candidates.clear();
        triggered = false;
        tempEnd.reset();
        tempMin.reset();
    };

    bool open = false;  // whether the recording ends inside speech
    const std::size_t n = probabilities.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float p = probabilities[i];
        const std::int64_t s = static_cast<std::int64_t>(i) * chunk;
        open = false;

        if (p >= speechThreshold) {
            if (tempEnd && s - *tempEnd > minSplitSilence)
                candidates.push_back({*tempEnd, s - *tempEnd, tempMin.value_or(1.0f)});
            tempEnd.reset();
            tempMin.reset();
            if (!triggered) {
                triggered = true;
                start = s;
                open = true;
                continue;
            }
        } else if (!triggered) {
            continue;
        }

        bool silenceJustBegun = false;
        if (bounded && s - start > maxSpeech) {
            const auto split = chooseSplit(candidates, config);
            keep(start, split ? split->start : s);
            const std::int64_t resume = split ? split->start + split->duration : s;
            if (split && resume < s) {
                candidates.clear();
                start = resume;
                if (p >= silenceThreshold) {
                    tempEnd.reset();
                    tempMin.reset();
                    open = true;
                    continue;
                }
                tempEnd = s;
                tempMin = p;
                silenceJustBegun = true;
            } else {
                leaveSpeech();
                continue;
            }
        }

        if (p < silenceThreshold) {
            if (!silenceJustBegun) {
                if (!tempEnd) tempEnd = s;
                tempMin = tempMin ? std::min(*tempMin, p) : p;
            }
            if (s - *tempEnd < minSilence) {
                open = true;
                continue;
            }
            keep(start, *tempEnd);
            leaveSpeech();
            continue;
        }
        open = true;
    }
    if (open && start < audioLength && audioLength - start >= minSpeech) ranges.emplace_back(start, audioLength);
    pad(ranges, padding, audioLength);
    return ranges;
}

}  // namespace ostrel::detail
