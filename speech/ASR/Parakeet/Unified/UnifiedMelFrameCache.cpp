#include "speech/ASR/Parakeet/Unified/UnifiedMelFrameCache.hpp"

#include <algorithm>

#include "speech/ASR/Parakeet/Unified/UnifiedMelExtractor.hpp"
#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"

namespace ostrel {

namespace {

// Pre-emphasised samples a frame reads before its centre t * hop, and from its centre on.
constexpr std::int64_t kMelReachBack =
    UnifiedMelExtractor::fftSize / 2 - (UnifiedMelExtractor::fftSize - UnifiedMelExtractor::analysisWindow) / 2;
constexpr std::int64_t kMelReachAhead = UnifiedMelExtractor::analysisWindow - kMelReachBack;

}  // namespace

std::pair<platform::ml::MultiArrayPtr, platform::ml::MultiArrayPtr> UnifiedMelFrameCache::features(
    const UnifiedMelExtractor& mel, std::span<const float> window, std::int64_t validCount, std::int64_t startSample) {
    const std::int64_t hop = mel.hopLength;
    const std::int64_t nMels = mel.nMels;
    const std::int64_t total = mel.totalFrames;
    const auto windowLength = static_cast<std::int64_t>(window.size());
    if (hop < 1 || nMels < 1 || startSample < 0 || startSample % hop != 0) {
        clear();
        computedFrames_ += total;
        return mel.features(window, validCount);
    }
    if (nMels != nMels_) {
        clear();
        nMels_ = nMels;
    }
    const std::int64_t validFrames = std::clamp<std::int64_t>(validCount / hop, 0, total);
    const std::int64_t realSamples = std::clamp<std::int64_t>(validCount, 0, windowLength);
    const std::int64_t base = startSample / hop;
    dropBefore(base);

    // A frame that reads only real audio of this window (its pre-emphasis included), or whose
    // window starts the stream, is the same in every window that holds it.
    const auto settled = [&](std::int64_t t) {
        return (startSample == 0 || t * hop - kMelReachBack - 1 >= 0) && t * hop + kMelReachAhead <= realSamples;
    };
    const auto row = [nMels](std::vector<float>& v, std::int64_t t) { return v.data() + t * nMels; };

    std::vector<float> rows(static_cast<std::size_t>(total * nMels), 0.0f);
    std::vector<char> have(static_cast<std::size_t>(validFrames), 0);
    const std::int64_t kept = keptFrames();
    for (std::int64_t t = 0; t < validFrames; ++t) {
        const std::int64_t g = base + t;
        if (!settled(t) || g < firstFrame_ || g >= firstFrame_ + kept) continue;
        std::copy_n(row(rows_, g - firstFrame_), nMels, row(rows, t));
        have[static_cast<std::size_t>(t)] = 1;
    }

    // Each run of missing frames from a slice of the window that starts far enough before the
    // run for its first frames to see the samples (and the pre-emphasis) the whole window gives
    // them, and ends where the run's last frame stops reading.
    const std::int64_t lead = (kMelReachBack + 1 + hop - 1) / hop;
    for (std::int64_t t = 0; t < validFrames;) {
        if (have[static_cast<std::size_t>(t)]) {
            ++t;
            continue;
        }
        const std::int64_t t0 = t;
        while (t < validFrames && !have[static_cast<std::size_t>(t)]) ++t;
        const std::int64_t t1 = t;
        const std::int64_t first = std::max<std::int64_t>(0, t0 - lead);
        const std::int64_t from = first * hop;
        const std::int64_t to = std::min(windowLength, (t1 - 1) * hop + kMelReachAhead);
        const float before = from > 0 ? window[static_cast<std::size_t>(from - 1)] : 0.0f;
        auto slice = mel.mel->computeFlatTransposed(window.subspan(static_cast<std::size_t>(from),
                                                                   static_cast<std::size_t>(to - from)),
                                                    before, AudioMelSpectrogram::PaddingMode::center,
                                                    static_cast<int>(t1 - first));
        computedFrames_ += t1 - first;
        slice.mel.resize(static_cast<std::size_t>((t1 - first) * nMels), 0.0f);
        for (std::int64_t u = t0; u < t1; ++u) {
            std::copy_n(row(slice.mel, u - first), nMels, row(rows, u));
            if (settled(u)) keepRow(base + u, row(rows, u));
        }
    }
    return mel.featuresOfRows(std::move(rows), validCount);
}

void UnifiedMelFrameCache::clear() {
    rows_.clear();
    firstFrame_ = 0;
}

std::int64_t UnifiedMelFrameCache::keptFrames() const noexcept {
    return nMels_ > 0 ? static_cast<std::int64_t>(rows_.size()) / nMels_ : 0;
}

void UnifiedMelFrameCache::keepRow(std::int64_t frame, const float* row) {
    const std::int64_t kept = keptFrames();
    if (kept > 0 && frame >= firstFrame_ && frame < firstFrame_ + kept) return;
    if (kept == 0 || frame != firstFrame_ + kept) {
        // Not next to the kept rows: start again from this one.
        rows_.clear();
        firstFrame_ = frame;
    }
    rows_.insert(rows_.end(), row, row + nMels_);
}

void UnifiedMelFrameCache::dropBefore(std::int64_t frame) {
    const std::int64_t drop = std::min(frame - firstFrame_, keptFrames());
    if (drop <= 0) return;
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(drop * nMels_));
    firstFrame_ += drop;
}

}  // namespace ostrel
