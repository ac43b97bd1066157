#include "speech/Diarizer/Sortformer/Offline/SortformerSpeakerStitcher.hpp"

#include <functional>
#include <numeric>
#include <utility>

namespace ostrel::SortformerSpeakerStitcher {

std::vector<std::int64_t> alignment(const std::vector<float>& global, const std::vector<float>& window,
                                    std::int64_t frames, std::int64_t n) {
    std::vector<std::int64_t> identity(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    std::iota(identity.begin(), identity.end(), 0);
    if (frames <= 0 || n <= 0 || static_cast<std::int64_t>(global.size()) < frames * n ||
        static_cast<std::int64_t>(window.size()) < frames * n)
        return identity;
    std::vector<float> score(static_cast<std::size_t>(n * n), 0.0f);
    for (std::int64_t i = 0; i < frames; ++i)
        for (std::int64_t j = 0; j < n; ++j) {
            const float g = global[static_cast<std::size_t>(i * n + j)];
            if (g == 0.0f) continue;
            for (std::int64_t k = 0; k < n; ++k) score[j * n + k] += g * window[static_cast<std::size_t>(i * n + k)];
        }
    std::vector<std::int64_t> p = identity, best = identity;
    float bestScore = -3.4028235e38f;
    std::function<void(std::int64_t)> search = [&](std::int64_t d) {
        if (d == n) {
            float s = 0;
            for (std::int64_t j = 0; j < n; ++j) s += score[j * n + p[static_cast<std::size_t>(j)]];
            if (s > bestScore) bestScore = s, best = p;
            return;
        }
        for (std::int64_t i = 0; i < n - d; ++i) {
            if (i) std::swap(p[static_cast<std::size_t>(d)], p[static_cast<std::size_t>(d + i)]);
            search(d + 1);
            if (i) std::swap(p[static_cast<std::size_t>(d)], p[static_cast<std::size_t>(d + i)]);
        }
    };
    search(0);
    std::vector<std::int64_t> r(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) r[static_cast<std::size_t>(best[static_cast<std::size_t>(j)])] = j;
    return r;
}

}  // namespace ostrel::SortformerSpeakerStitcher
