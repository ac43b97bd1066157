#include "speech/Diarizer/Offline/Core/OfflineReconstruction.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "speech/Diarizer/Offline/Utils/ProfilingLog.hpp"

namespace ostrel {

namespace ZeroVoteReembedder {

std::vector<std::pair<std::int64_t, std::int64_t>> detectRuns(const std::vector<std::int64_t>& counts,
                                                              const std::vector<std::vector<double>>& sums,
                                                              double frameDuration, double minDurationSeconds) {
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    if (!(frameDuration > 0)) return runs;
    const auto frames = static_cast<std::int64_t>(std::min(counts.size(), sums.size()));
    std::int64_t open = -1;
    auto close = [&](std::int64_t end) {
        if (open >= 0 && static_cast<double>(end - open) * frameDuration >= minDurationSeconds) runs.emplace_back(open, end);
        open = -1;
    };
    for (std::int64_t f = 0; f < frames; ++f) {
        const auto& row = sums[static_cast<std::size_t>(f)];
        const bool zeroVote = counts[static_cast<std::size_t>(f)] == 1 &&
                              std::all_of(row.begin(), row.end(), [](double v) { return v == 0.0; });
        if (zeroVote) {
            if (open < 0) open = f;
        } else {
            close(f);
        }
    }
    close(frames);
    return runs;
}

std::optional<Assignment> assignment(const std::vector<double>& embedding, const std::vector<std::vector<double>>& centroids) {
    if (embedding.empty() || centroids.empty()) return std::nullopt;
    for (double v : embedding)
        if (!std::isfinite(v)) return std::nullopt;
    double ee = 0;
    for (double v : embedding) ee += v * v;
    Assignment a;
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < centroids.size(); ++k) {
        const auto& c = centroids[k];
        if (c.size() != embedding.size()) return std::nullopt;
        double dot = 0, cc = 0;
        for (std::size_t i = 0; i < c.size(); ++i) dot += embedding[i] * c[i], cc += c[i] * c[i];
        const double cosine = dot / std::sqrt(ee * cc);
        if (!std::isfinite(cosine)) return std::nullopt;
        a.cosines.push_back(cosine);
        if (cosine > best) best = cosine, a.clusterIndex = static_cast<std::int64_t>(k);
    }
    return a;
}

}  // namespace ZeroVoteReembedder

namespace {

std::string seconds2(double v) { return formatted("%.2f", v); }

void stableSortByStart(std::vector<TimedSpeakerSegment>& s) {
    std::stable_sort(s.begin(), s.end(), [](const TimedSpeakerSegment& a, const TimedSpeakerSegment& b) {
        return a.startTimeSeconds < b.startTimeSeconds;
    });
}

}  // namespace

std::vector<TimedSpeakerSegment> OfflineReconstruction::buildSegments(
    const SegmentationOutput& seg, const std::vector<std::vector<std::int64_t>>& hardClusters,
    const std::vector<std::vector<double>>& centroids, const SpanEmbedder& spanEmbedder) const {
    if (seg.numChunks <= 0 || seg.numFrames <= 0 || !(seg.frameDuration > 0)) return {};
    const double fd = seg.frameDuration;
    auto offsetOf = [&](std::int64_t c) {
        return static_cast<std::size_t>(c) < seg.chunkOffsets.size() ? seg.chunkOffsets[static_cast<std::size_t>(c)]
                                                                   : config_.segmentation.windowDurationSeconds * static_cast<double>(c);
    };
    double largest = 0;
    for (std::int64_t c = 0; c < seg.numChunks; ++c) largest = std::max(largest, offsetOf(c));
    const double span = std::max(0.0, largest + fd * static_cast<double>(seg.numFrames));
    const auto F = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(span / fd)));
    const auto C = static_cast<std::int64_t>(std::max<std::size_t>(1, centroids.size()));
    const auto uF = static_cast<std::size_t>(F), uC = static_cast<std::size_t>(C);

    std::vector<std::vector<double>> sums(uF, std::vector<double>(uC, 0.0)), counts(uF, std::vector<double>(uC, 0.0));
    std::vector<double> speakerSum(uF, 0.0), coverage(uF, 0.0);
    for (std::int64_t c = 0; c < seg.numChunks; ++c) {
        const auto uc = static_cast<std::size_t>(c);
        if (uc >= seg.speakerWeights.size() || seg.speakerWeights[uc].empty()) continue;
        const std::vector<std::int64_t> map =
            uc < hardClusters.size() ? hardClusters[uc]
                                     : std::vector<std::int64_t>(static_cast<std::size_t>(std::max<std::int64_t>(0, seg.numSpeakers)), -2);
        const double offset = offsetOf(c);
        const auto& frames = seg.speakerWeights[uc];
        for (std::size_t w = 0; w < frames.size(); ++w) {
            const auto& u = frames[w];
            const double position = (offset + fd * static_cast<double>(w)) / fd;
            const auto f = static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(std::round(position)), 0, F - 1));
            std::vector<double> a(uC, 0.0);
            for (std::size_t j = 0; j < std::min(map.size(), u.size()); ++j) {
                const std::int64_t k = map[j];
                if (k >= 0 && k < C) a[static_cast<std::size_t>(k)] = std::max(a[static_cast<std::size_t>(k)], static_cast<double>(u[j]));
            }
            double total = 0;
            for (float v : u) total += static_cast<double>(v);
            speakerSum[f] += total;
            coverage[f] += 1;
            for (std::size_t k = 0; k < uC; ++k)
                if (a[k] > 0) sums[f][k] += a[k], counts[f][k] += 1;
        }
    }
    std::vector<std::vector<double>> mean(uF, std::vector<double>(uC, 0.0));
    for (std::size_t f = 0; f < uF; ++f)
        for (std::size_t k = 0; k < uC; ++k) mean[f][k] = counts[f][k] > 0 ? sums[f][k] / counts[f][k] : 0.0;
    const std::int64_t maxCount = std::min<std::int64_t>(seg.numSpeakers, C);
    std::vector<std::int64_t> speakerCount(uF, 0);
    std::map<std::int64_t, std::int64_t> histogram;
    for (std::size_t f = 0; f < uF; ++f) {
        if (coverage[f] <= 0) continue;
        const double r = std::nearbyint(speakerSum[f] / coverage[f]);  // halves to even
        speakerCount[f] = std::clamp<std::int64_t>(static_cast<std::int64_t>(r), 0, std::max<std::int64_t>(0, maxCount));
        ++histogram[speakerCount[f]];
    }
    if (!histogram.empty()) {
        std::string text;
        for (const auto& [count, frames] : histogram)
            text += (text.empty() ? "" : ", ") + std::to_string(count) + ":" + std::to_string(frames);
        logger_.debug("Speaker-count histogram " + text);
    }
    std::vector<std::vector<std::int64_t>> active(uF);
    std::vector<std::int64_t> order(uC);
    for (std::size_t f = 0; f < uF; ++f) {
        const std::int64_t n = speakerCount[f];
        if (n < 1) continue;
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
            return mean[f][static_cast<std::size_t>(a)] > mean[f][static_cast<std::size_t>(b)];
        });
        active[f].assign(order.begin(), order.begin() + std::min<std::int64_t>(n, C));
    }

    if (config_.zeroVoteReembed.enabled && spanEmbedder && !centroids.empty()) {
        const auto runs = ZeroVoteReembedder::detectRuns(speakerCount, sums, fd, config_.zeroVoteReembed.minDurationSeconds);
        for (const auto& [a, b] : runs) {
            const double start = static_cast<double>(a) * fd, end = static_cast<double>(b) * fd;
            const auto embedding = spanEmbedder(start, end);
            std::optional<ZeroVoteReembedder::Assignment> match;
            if (embedding) match = ZeroVoteReembedder::assignment(std::vector<double>(embedding->begin(), embedding->end()), centroids);
            if (match) {
                for (std::int64_t f = a; f < b; ++f) active[static_cast<std::size_t>(f)] = {match->clusterIndex};
                std::string cosines;
                for (std::size_t i = 0; i < match->cosines.size(); ++i)
                    cosines += (i ? ", " : "") + formatted("%.3f", match->cosines[i]);
                logger_.info("Zero-vote re-embed [" + seconds2(start) + "s\u2013" + seconds2(end) + "s]: assigned S" +
                             std::to_string(match->clusterIndex + 1) + " (cosines [" + cosines + "])");
            } else {
                logger_.warning("Zero-vote re-embed [" + seconds2(start) + "s\u2013" + seconds2(end) +
                                "s]: embedding failed; keeping tie-break assignment");
            }
        }
    }

    struct Accumulator {
        double start, end, scoreSum;
        std::int64_t frameCount;
    };
    auto embeddingOf = [&](std::int64_t k) {
        if (k >= 0 && static_cast<std::size_t>(k) < centroids.size()) {
            const auto& centroid = centroids.at(static_cast<std::size_t>(k));
            return std::vector<float>(centroid.begin(), centroid.end());
        }
        return centroids.empty() ? std::vector<float>{} : std::vector<float>(centroids.front().size(), 0.0f);
    };
    std::vector<TimedSpeakerSegment> turns;
    auto emit = [&](std::int64_t k, const Accumulator& acc, double end) {
        const double quality = std::clamp(acc.scoreSum / static_cast<double>(acc.frameCount), 0.0, 1.0);
        turns.emplace_back("S" + std::to_string(k + 1), embeddingOf(k), static_cast<float>(acc.start),
                           static_cast<float>(end), static_cast<float>(quality));
    };
    std::map<std::int64_t, Accumulator> open;
    for (std::size_t f = 0; f < uF; ++f) {
        const double t = static_cast<double>(f) * fd;
        const auto& now = active[f];
        for (auto it = open.begin(); it != open.end();) {
            if (std::find(now.begin(), now.end(), it->first) == now.end()) {
                if (it->second.start < t) emit(it->first, it->second, t);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        for (std::int64_t k : now) {
            const double m = mean[f][static_cast<std::size_t>(k)];
            auto it = open.find(k);
            if (it == open.end()) open.emplace(k, Accumulator{t, t + fd, m, 1});
            else it->second.end = t + fd, it->second.scoreSum += m, it->second.frameCount += 1;
        }
    }
    for (const auto& [k, acc] : open)
        if (acc.start < acc.end) emit(k, acc, acc.end);
    const double gap = std::max(config_.postProcessing.minGapDurationSeconds, config_.segmentation.minDurationOff);
    return sanitize(mergeSegments(std::move(turns), gap));
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::mergeSegments(std::vector<TimedSpeakerSegment> segments,
                                                                      double gap) const {
    if (segments.empty()) return {};
    stableSortByStart(segments);
    std::vector<TimedSpeakerSegment> out;
    TimedSpeakerSegment current = segments.front();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const auto& next = segments[i];
        if (next.speakerId == current.speakerId &&
            static_cast<double>(next.startTimeSeconds) - static_cast<double>(current.endTimeSeconds) <= gap) {
            const double dc = current.endTimeSeconds - current.startTimeSeconds;
            const double dn = next.endTimeSeconds - next.startTimeSeconds;
            const double total = dc + dn;
            const double q = total > 0 ? (dc * current.qualityScore + dn * next.qualityScore) / total
                                       : (current.qualityScore + next.qualityScore) / 2.0;
            current = TimedSpeakerSegment(current.speakerId, current.embedding, current.startTimeSeconds,
                                          std::max(current.endTimeSeconds, next.endTimeSeconds),
                                          static_cast<float>(std::clamp(q, 0.0, 1.0)));
        } else {
            out.push_back(current);
            current = next;
        }
    }
    out.push_back(current);
    return out;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::sanitize(std::vector<TimedSpeakerSegment> segments) const {
    stableSortByStart(segments);
    const auto minimum = static_cast<float>(std::max(config_.embedding.minSegmentDurationSeconds, config_.segmentation.minDurationOn));
    std::vector<TimedSpeakerSegment> kept;
    for (auto& s : segments)
        if (s.endTimeSeconds - s.startTimeSeconds >= minimum) kept.push_back(std::move(s));
    return config_.postProcessing.exclusiveSegments ? excludeOverlaps(kept) : kept;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::excludeOverlaps(const std::vector<TimedSpeakerSegment>& segments) const {
    std::vector<TimedSpeakerSegment> kept;
    const double minimum = config_.embedding.minSegmentDurationSeconds;
    for (const auto& s : segments) {
        const float newStart = kept.empty() ? s.startTimeSeconds : std::max(s.startTimeSeconds, kept.back().endTimeSeconds);
        if (static_cast<double>(s.endTimeSeconds) - static_cast<double>(newStart) < minimum) continue;
        const double old = s.endTimeSeconds - s.startTimeSeconds;
        const double ratio = old > 0 ? (s.endTimeSeconds - newStart) / old : 1.0;
        const double q = std::max(0.0, std::min(ratio * s.qualityScore, 1.0));
        kept.emplace_back(s.speakerId, s.embedding, newStart, s.endTimeSeconds, static_cast<float>(q));
    }
    return kept;
}

std::map<std::string, std::vector<float>> OfflineReconstruction::buildSpeakerDatabase(
    const std::vector<TimedSpeakerSegment>& segments) const {
    std::map<std::string, std::vector<float>> sums;
    std::map<std::string, int> counts;
    for (const auto& s : segments) {
        auto it = sums.find(s.speakerId);
        if (it == sums.end()) {
            sums.emplace(s.speakerId, s.embedding);
        } else {
            for (std::size_t i = 0; i < std::min(it->second.size(), s.embedding.size()); ++i) it->second[i] += s.embedding[i];
        }
        ++counts[s.speakerId];
    }
    for (auto& [id, v] : sums) {
        const float r = 1.0f / static_cast<float>(counts[id]);
        for (float& x : v) x *= r;
    }
    return sums;
}

}  // namespace ostrel
