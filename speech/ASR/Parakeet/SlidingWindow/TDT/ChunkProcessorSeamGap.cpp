#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Error.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel {

namespace {

constexpr std::int64_t frame = ChunkProcessor::samplesPerFrame;
constexpr int maxPasses = 3;
constexpr int maxAttempts = 32;
constexpr double minimumSpeechSeconds = 0.5;
constexpr std::int64_t anchorFrameTolerance = 6;

std::string seconds(double s) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2fs", s);
    return buffer;
}

}  // namespace

float ChunkProcessor::adaptiveSpeechRmsThreshold() const {
    std::vector<float> rms;
    for (std::int64_t offset = 0; offset + frame <= totalSamples; offset += frame) {
        const auto samples = readSamples(offset, frame);
        float sum = 0;
        for (float s : samples) sum += s * s;
        if (sum == 0) continue;
        rms.push_back(std::sqrt(sum / static_cast<float>(frame)));
    }
    if (rms.empty()) return 0.008f;
    std::sort(rms.begin(), rms.end());
    const auto n = rms.size();
    const std::size_t at = std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.75));
    return std::min(std::max(rms[at] * 0.3f, 0.0005f), 0.008f);
}

double ChunkProcessor::speechLikeSeconds(std::int64_t from, std::int64_t to, float threshold) const {
    std::int64_t count = 0;
    for (std::int64_t offset = from; offset + frame <= to; offset += frame)
        if (std::sqrt(meanSquare(offset, frame)) > threshold) ++count;
    return static_cast<double>(count) * 0.08;
}

std::vector<ChunkToken> ChunkProcessor::repairSeamGaps(const std::vector<ChunkToken>& input, AsrManager& manager,
                                                       int decoderLayers, std::int64_t maxSamples, double minGapSeconds,
                                                       float speechRmsThreshold, const SpliceSafeIds& safe,
                                                       const Vocabulary& vocabulary, std::optional<Language> language,
                                                       std::stop_token stop) const {
    const std::int64_t minGapFrames = std::max<std::int64_t>(2, static_cast<std::int64_t>(minGapSeconds / 0.08));
    const std::int64_t window = std::max<std::int64_t>(frame, (maxSamples - 160) / frame * frame);
    const ChunkInference decode = decodeOn(manager);

    auto piece = [&](std::int64_t id) -> const std::string* {
        const auto it = vocabulary.find(static_cast<int>(id));
        return it == vocabulary.end() ? nullptr : &it->second;
    };
    auto punctuationOnly = [&](std::int64_t id) {
        const std::string* p = piece(id);
        return p && isPunctuationOnlyPiece(*p);
    };
    auto duplicates = [&](const ChunkToken& a, const ChunkToken& anchor) {
        bool same = a.token == anchor.token;
        if (!same) {
            const std::string *pa = piece(a.token), *pb = piece(anchor.token);
            same = pa && pb && StringUtils::lowercased(*pa) == StringUtils::lowercased(*pb);
        }
        return same && std::abs(a.timestamp - anchor.timestamp) <= anchorFrameTolerance;
    };
    auto isSafe = [&](std::int64_t id) { return safe && safe->count(id) > 0; };

    std::vector<ChunkToken> current = input;
    std::set<std::int64_t> attempted;
    int attempts = 0;
    for (int pass = 0; pass < maxPasses; ++pass) {
        if (current.size() < 2) return current;
        std::vector<ChunkToken> found;
        for (std::size_t k = 0; k + 1 < current.size(); ++k) {
            if (attempts >= maxAttempts) break;
            const std::int64_t gapStart = current[k].timestamp + std::max<std::int64_t>(current[k].duration, 1);
            const std::int64_t nextStart = current[k + 1].timestamp;
            if (nextStart - gapStart < minGapFrames || attempted.count(gapStart)) continue;
            const std::int64_t s = gapStart * frame;
            const std::int64_t e = std::min(totalSamples, nextStart * frame);
            if (s >= e) continue;
            if (speechLikeSeconds(s, e, speechRmsThreshold) < minimumSpeechSeconds) continue;
            attempted.insert(gapStart);

            const std::int64_t candidates[2] = {s, (s + e) / 2 - window / 2};
            for (const std::int64_t c : candidates) {
                if (stop.stop_requested()) throw platform::Cancelled();
                const std::int64_t start = std::max<std::int64_t>(0, std::min(totalSamples - window, c)) / frame * frame;
                const std::int64_t end = std::min(totalSamples, start + window);
                if (end <= start) continue;
                ChunkInferenceRequest request;
                request.samples = readSamples(start, end - start);
                const auto read = static_cast<std::int64_t>(request.samples.size());
                if (read < maxSamples) request.samples.resize(static_cast<std::size_t>(maxSamples), 0.0f);
                request.originalLength = static_cast<int>(read);
                request.actualAudioFrames = static_cast<int>((read + frame - 1) / frame);
                request.decoderLayers = decoderLayers;
                request.isLastChunk = start + window >= totalSamples;
                request.globalFrameOffset = static_cast<int>(start / frame);
                request.language = language;
                const ChunkInferenceOutput h = decode(request, stop);
                std::vector<ChunkToken> candidate;
                if (!h.ySequence.empty() && h.encoderSequenceLength != 0 &&
                    h.ySequence.size() == h.timestamps.size() && h.ySequence.size() == h.tokenConfidences.size()) {
                    const bool durations = h.tokenDurations.size() == h.ySequence.size();
                    for (std::size_t i = 0; i < h.ySequence.size(); ++i) {
                        const std::int64_t t = h.timestamps[i];
                        if (gapStart < t && t < nextStart - 1)
                            candidate.push_back({h.ySequence[i], t, h.tokenConfidences[i], durations ? h.tokenDurations[i] : 0});
                    }
                }
                // Trim against the words on both sides of the gap.
                std::size_t left = k, right = k + 1;
                while (left > 0 && punctuationOnly(current[left].token)) --left;
                while (right + 1 < current.size() && punctuationOnly(current[right].token)) ++right;
                if (safe)
                    while (!candidate.empty() && !isSafe(candidate.front().token)) candidate.erase(candidate.begin());
                while (!candidate.empty() && duplicates(candidate.front(), current[left])) candidate.erase(candidate.begin());
                while (!candidate.empty() && duplicates(candidate.back(), current[right])) candidate.pop_back();
                if (safe) {
                    while (!candidate.empty()) {
                        const std::int64_t id = candidate.front().token;
                        if (isSafe(id)) {
                            const std::string* p = piece(id);
                            if (vocabulary.empty() || !p || p->empty() || !isPunctuationOnlyPiece(*p)) break;
                        }
                        candidate.erase(candidate.begin());
                    }
                }
                if (candidate.empty()) continue;
                logger.info("Seam-gap repair: recovered " + std::to_string(candidate.size()) + " tokens in " +
                            seconds(static_cast<double>(gapStart) * 0.08) + "\u2013" +
                            seconds(static_cast<double>(nextStart) * 0.08) + " gap");
                found.insert(found.end(), candidate.begin(), candidate.end());
                break;
            }
            ++attempts;
        }
        if (found.empty()) return current;
        current.insert(current.end(), found.begin(), found.end());
        std::stable_sort(current.begin(), current.end(),
                         [](const ChunkToken& a, const ChunkToken& b) { return a.timestamp < b.timestamp; });
    }
    return current;
}

}  // namespace ostrel
