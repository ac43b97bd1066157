#include <algorithm>
#include "speech/ASR/Shared/TranscriptText.hpp"
#include <cmath>
#include <optional>

#include "speech/ASR/Paraformer/ParaformerManager.hpp"
#include "speech/ASR/Shared/LogitsArgmax.hpp"

namespace ostrel {

namespace ParaformerTiming {

std::vector<int> cifWoHiddenFireIndices(const std::vector<float>& alphas, float threshold) {
    std::vector<int> out;
    float sum = 0.0f;
    for (std::size_t i = 0; i < alphas.size(); ++i) {
        sum += alphas[i];
        if (sum >= threshold) {
            out.push_back(static_cast<int>(i));
            sum -= 1.0f;
        }
    }
    return out;
}

std::vector<float> energyEnvelope(const std::vector<float>& audio, int sampleRate, double hopSec) {
    const std::size_t hop = std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate * hopSec));
    std::vector<float> out;
    if (hop >= audio.size()) return out;
    for (std::size_t start = 0; start + hop <= audio.size(); start += hop) {
        float sum = 0.0f;
        for (std::size_t i = start; i < start + hop; ++i) sum += audio[i] * audio[i];
        out.push_back(std::sqrt(sum / static_cast<float>(hop)));
    }
    return out;
}

std::vector<float> smooth(const std::vector<float>& values, int window) {
    if (window < 2 || static_cast<std::size_t>(window) >= values.size()) return values;
    const int half = window / 2;
    const int count = static_cast<int>(values.size());
    std::vector<float> out(values.size());
    for (int i = 0; i < count; ++i) {
        const int lo = std::max(0, i - half), hi = std::min(count - 1, i + half);
        float sum = 0.0f;
        for (int j = lo; j <= hi; ++j) sum += values[static_cast<std::size_t>(j)];
        out[static_cast<std::size_t>(i)] = sum / static_cast<float>(hi - lo + 1);
    }
    return out;
}

float percentile(std::vector<float> values, float q) {
    if (values.empty()) return 0.0f;
    std::sort(values.begin(), values.end());
    const float position = q * static_cast<float>(values.size() - 1);
    const auto index = std::clamp<long>(static_cast<long>(position), 0, static_cast<long>(values.size()) - 1);
    return values[static_cast<std::size_t>(index)];
}

}  // namespace ParaformerTiming

namespace {

constexpr double kStep = 0.02;   // seconds per upsampled weight
constexpr double kHop = 0.01;    // seconds per envelope frame
const std::string kMark = "\u2581";

struct Timed {
    std::string text;
    double start;
    double end;
};

bool startsWithMark(const std::string& s) { return s.compare(0, kMark.size(), kMark) == 0; }

// The run of at least three frames above the threshold nearest the fire time, if any.
std::optional<std::pair<int, int>> loudRun(const std::vector<float>& envelope, float threshold, int first, int last,
                                           double fireTime) {
    std::optional<std::pair<int, int>> best;
    const long target = 2L * static_cast<long>(fireTime / kHop);
    long bestDistance = 0;
    int runStart = -1;
    for (int i = first; i <= last; ++i) {
        const bool loud = envelope[static_cast<std::size_t>(i)] > threshold;
        if (loud && runStart < 0) runStart = i;
        const bool closes = runStart >= 0 && (!loud || i == last);
        if (!closes) continue;
        const int runEnd = loud ? i : i - 1;
        if (runEnd - runStart + 1 >= 3) {
            const long distance = std::labs(static_cast<long>(runStart + runEnd) - target);
            if (!best || distance < bestDistance) {
                best = std::make_pair(runStart, runEnd);
                bestDistance = distance;
            }
        }
        runStart = -1;
    }
    return best;
}

}  // namespace

std::vector<TimestampedSegment> ParaformerManager::decodeWithTimestamps(const platform::ml::MultiArray& logits,
                                                                        int tokenCount, const std::vector<float>& alphas,
                                                                        const std::vector<float>& audio) const {
    std::vector<std::string> pieces;
    for (const int id : LogitsArgmax::argmaxPerFrame(logits, tokenCount)) {
        if (id < 3) continue;
        const auto it = models_.vocabulary.find(id);
        if (it != models_.vocabulary.end() && !it->second.empty() && !TranscriptText::isControlPiece(it->second))
            pieces.push_back(it->second);
    }
    if (pieces.empty()) return {};
    const std::size_t n = pieces.size();

    // Fire positions of the weights upsampled three times.
    std::vector<float> upsampled;
    upsampled.reserve(alphas.size() * 3 + 1);
    for (float a : alphas) upsampled.insert(upsampled.end(), 3, a);
    upsampled.push_back(0.45f);
    std::vector<int> fires = ParaformerTiming::cifWoHiddenFireIndices(upsampled, 0.9999f);
    if (fires.size() != n + 1) {
        float sum = 0.0f;
        for (float v : upsampled) sum += v;
        if (!(sum > 0.000001f)) sum = 0.000001f;
        const float scale = static_cast<float>(n + 1) / sum;
        for (float& v : upsampled) v *= scale;
        fires = ParaformerTiming::cifWoHiddenFireIndices(upsampled, 0.9999f);
    }
    if (fires.size() < 2) return {};
    std::vector<double> times;
    for (int f : fires) times.push_back(f * kStep);

    const std::vector<float> envelope =
        ParaformerTiming::smooth(ParaformerTiming::energyEnvelope(audio, ParaformerConfig::sampleRate, kHop), 3);
    const float threshold =
        envelope.empty() ? 0.0001f : std::max(2.5f * ParaformerTiming::percentile(envelope, 0.1f), 0.0001f);

    const std::size_t E = std::min(times.size() - 1, n);
    std::vector<float> gaps;
    for (std::size_t k = 1; k < E; ++k) gaps.push_back(static_cast<float>(times[k] - times[k - 1]));
    const double typical = E < 2 ? static_cast<double>(0.6f) : 2.0 * ParaformerTiming::percentile(gaps, 0.5f);
    const double length = static_cast<double>(audio.size()) / ParaformerConfig::sampleRate;

    std::vector<Timed> timed;
    double cursor = 0;
    for (std::size_t k = 0; k < E; ++k) {
        const double f = times[k];
        double gap;
        if (k + 1 < E) gap = times[k + 1] - f;
        else gap = typical > 0.4 ? std::min(typical, length - f) : std::min(length - f, 0.4);
        const double windowEnd = std::min(f + 1.5 * gap + 0.15, length);
        std::optional<std::pair<int, int>> run;
        if (!envelope.empty() && windowEnd > cursor) {
            const int first = std::max(0, static_cast<int>(cursor / kHop));
            int last = std::max(static_cast<int>(windowEnd / kHop), first);
            last = std::min(last, static_cast<int>(envelope.size()) - 1);
            if (first < static_cast<int>(envelope.size())) run = loudRun(envelope, threshold, first, last, f);
        }
        double start, end;
        if (run) {
            start = run->first * kHop;
            end = run->second * kHop;
        } else {
            start = cursor;
            end = std::min(cursor + (gap > 0.1 ? gap : 0.1), length);
        }
        timed.push_back({pieces[k], start, end});
        cursor = end;
    }

    // Pieces marked "@@" continue into the next one.
    std::vector<TimestampedSegment> out;
    for (std::size_t i = 0; i < timed.size(); ++i) {
        std::string text = timed[i].text;
        const double start = timed[i].start;
        double end = timed[i].end;
        while (text.size() >= 2 && text.compare(text.size() - 2, 2, "@@") == 0) {
            text.erase(text.size() - 2);
            if (i + 1 >= timed.size()) break;
            ++i;
            std::string next = timed[i].text;
            if (startsWithMark(next)) next.erase(0, kMark.size());
            text += next;
            end = timed[i].end;
        }
        if (startsWithMark(text)) text.erase(0, kMark.size());
        if (!text.empty()) out.push_back({start < 0 ? 0.0 : start, end, text});
    }
    return out;
}

}  // namespace ostrel
