#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

constexpr std::int64_t frame = ChunkProcessor::samplesPerFrame;
constexpr std::int64_t melHop = 160;
constexpr std::int64_t minimumSeamOverlap = 7680;  // 6 frames
constexpr std::int64_t primarySearchFrames = 50;
constexpr std::int64_t fallbackSearchFrames = 6;
constexpr std::int64_t energyHalfWindow = 1280;
constexpr float primaryAcceptance = 0.05f;
constexpr float fallbackAcceptance = 0.35f;
constexpr float speechRatio = 0.8f;
constexpr std::int64_t warmupProbeSamples = 3200;
constexpr std::int64_t warmupProbeWindow = 320;
constexpr float warmupProbeRms = 0.003f;
constexpr float speechEndRms = 0.0005f;

std::int64_t floorToFrame(std::int64_t n) { return n / frame * frame; }

float medianOf(std::vector<float> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

ChunkProcessor ChunkProcessor::standard(std::shared_ptr<const AudioSampleSource> source) {
    ChunkProcessor p;
    p.totalSamples = source ? source->sampleCount() : 0;
    p.sampleSource = std::move(source);
    return p;
}

std::vector<float> ChunkProcessor::readSamples(std::int64_t offset, std::int64_t count) const {
    std::vector<float> buffer(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), 0.0f);
    if (count > 0 && sampleSource) sampleSource->copySamples(buffer.data(), static_cast<long>(offset), static_cast<long>(count));
    return buffer;
}

float ChunkProcessor::meanSquare(std::int64_t offset, std::int64_t count) const {
    if (count < 1) return 0;
    const auto buffer = readSamples(offset, count);
    float sum = 0;
    for (float s : buffer) sum += s * s;
    return sum / static_cast<float>(count);
}

ChunkProcessor::ChunkLayout ChunkProcessor::chunkLayout(bool melChunkContext,
                                                        std::optional<AsrModelVersion> modelVersion) const {
    ChunkLayout layout;
    layout.melContextSamples = melChunkContext ? melContextSamples : 0;
    const std::int64_t usable = maxModelSamples - melHop - layout.melContextSamples;
    layout.chunkSamples = floorToFrame(std::max(usable, frame));
    layout.strideSamples = strideSamples(layout.chunkSamples);
    layout.warmupPrefixSamples =
        (!melChunkContext && modelVersion == AsrModelVersion::v3) ? noMelWarmupPrefixFrames * frame : 0;
    return layout;
}

std::int64_t ChunkProcessor::strideSamples(std::int64_t chunkSamples) const {
    const auto wanted = static_cast<std::int64_t>(overlapSeconds * 16000.0);
    const std::int64_t overlap = floorToFrame(std::min(chunkSamples / 2, wanted));
    return floorToFrame(std::max(chunkSamples - overlap, frame));
}

std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::regularChunkStarts(std::int64_t stride) const {
    std::vector<ChunkStartDecision> starts{{0, false}};
    if (stride < 1) return starts;
    for (std::int64_t s = stride; s < totalSamples; s += stride) starts.push_back({s, false});
    return starts;
}

float ChunkProcessor::boundaryEnergyScore(std::int64_t c, std::int64_t h) const {
    const std::int64_t from = std::max<std::int64_t>(c - h, 0);
    const std::int64_t to = std::min(c + h, totalSamples);
    if (to - from < 1) return 0;
    return meanSquare(from, to - from);
}

bool ChunkProcessor::shouldUseWarmupPrefix(std::int64_t s) const {
    std::int64_t offset = 0;
    while (offset < warmupProbeSamples) {
        const std::int64_t p = s + offset;
        if (p >= totalSamples) return true;
        const std::int64_t n = std::min(warmupProbeWindow, totalSamples - p);
        if (std::sqrt(meanSquare(p, n)) >= warmupProbeRms) return true;
        offset += n;
    }
    return false;
}

std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::silenceAlignedChunkStarts(
    std::int64_t C, std::int64_t S, bool W) const {
    const std::int64_t T = totalSamples;
    std::vector<ChunkStartDecision> starts{{0, false}};
    if (S >= T || S < 1) return starts;
    const std::int64_t lastFrame = (T - 1) / frame;
    std::int64_t prevStart = 0;

    for (std::int64_t target = S; target < T; target += S) {
        const std::int64_t K = prevStart + C - minimumSeamOverlap;
        const std::int64_t f = target / frame;
        const std::int64_t g = f * frame;
        const std::int64_t D = std::min(K, std::max(prevStart + frame, g));

        // The quietest frame boundary within ±span frames of the target that keeps the overlap.
        auto search = [&](std::int64_t span, std::vector<float>& energies) {
            std::int64_t best = D;
            float bestEnergy = std::numeric_limits<float>::max();
            for (std::int64_t i = std::max<std::int64_t>(f - span, 1); i <= std::min(f + span, lastFrame); ++i) {
                const std::int64_t c = i * frame;
                if (c <= prevStart || c > K) continue;
                const float e = boundaryEnergyScore(c, energyHalfWindow);
                energies.push_back(e);
                if (e < bestEnergy) {
                    bestEnergy = e;
                    best = c;
                }
            }
            return std::pair{best, bestEnergy};
        };

        std::int64_t chosen = D;
        bool warmup = false;
        std::vector<float> energies;
        const auto [best, bestEnergy] = search(primarySearchFrames, energies);
        bool accepted = false;
        if (!energies.empty()) {
            const float median = medianOf(energies);
            if (bestEnergy <= primaryAcceptance * median) {
                accepted = true;
                chosen = best;
                if (W) {
                    warmup = shouldUseWarmupPrefix(best);
                    if (warmup && median > 0 && best < D && best + C - minimumSeamOverlap < T) {
                        const float R = boundaryEnergyScore(D, energyHalfWindow);
                        const float Q = boundaryEnergyScore(best + C - minimumSeamOverlap, energyHalfWindow);
                        if (R > speechRatio * median && Q > speechRatio * median) {
                            chosen = D;
                            warmup = false;
                        }
                    }
                }
            }
        }
        if (!accepted) {
            warmup = false;
            std::vector<float> fallback;
            const auto [fallbackBest, fallbackEnergy] = search(fallbackSearchFrames, fallback);
            if (fallback.empty()) chosen = D;
            else chosen = fallbackEnergy <= fallbackAcceptance * medianOf(fallback) ? fallbackBest : D;
        }
        if (chosen <= prevStart) chosen = std::min(T, prevStart + S);
        starts.push_back({chosen, warmup});
        prevStart = chosen;
    }
    return starts;
}

std::int64_t ChunkProcessor::speechEndSamples() const {
    if (totalSamples < 1) return totalSamples;
    std::int64_t end = totalSamples;
    for (;;) {
        const std::int64_t first = std::max<std::int64_t>(end - frame, 0);
        if (std::sqrt(meanSquare(first, end - first)) >= speechEndRms) return end;
        if (end <= frame) return totalSamples;
        end = first;
    }
}

}  // namespace ostrel
