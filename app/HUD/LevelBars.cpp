#include "app/HUD/LevelBars.hpp"

#include "app/UI/BrandWave.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wendlow {

std::vector<double> LevelBars::targets(const std::vector<float>& bands, int n) {
    if (n <= 0) return {};
    if (bands.empty()) return std::vector<double>(static_cast<std::size_t>(n), 0.0);
    const double c = (n - 1) / 2.0;
    const double d = std::max(c, 1.0);
    const int last = static_cast<int>(bands.size()) - 1;
    std::vector<double> raw(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double e = std::abs(i - c) / d * last;
        const int k = std::min(static_cast<int>(std::floor(e)), last);
        const int k1 = std::min(last, k + 1);
        double v = bands[k] * (1 - (e - k)) + bands[k1] * (e - k);
        if (i % 2 == 1) v = 0.85 * v + 0.15 * bands[std::min(last, k1 + 1)];
        raw[static_cast<std::size_t>(i)] = std::min(v, 1.0);
    }
    if (n < 3) return raw;
    std::vector<double> out = raw;
    for (int j = 1; j <= n - 2; ++j)
        out[j] = 0.25 * raw[j - 1] + 0.5 * raw[j] + 0.25 * raw[j + 1];
    return out;
}

double LevelBars::barAlpha(int i, int n) {
    const double c = std::max(n - 1, 1) * 0.5;
    return 0.95 - 0.3 * std::abs(i - c) / std::max(c, 1.0);
}

double LevelBars::snap(double x, double scale) { return std::round(x * scale) / scale; }

std::vector<LevelBars::BarRect> LevelBars::layout(const std::vector<double>& heights, double barWidth,
                                                  double gap, double viewWidth, double viewHeight,
                                                  double scale) {
    const int n = static_cast<int>(heights.size());
    const double w = snap(barWidth, scale);
    const double g = snap(gap, scale);
    const double natural = (w + g) * n - g;
    const double q = natural > 0 ? std::min(viewWidth / natural, 1.0) : 1.0;
    double x = snap((viewWidth - natural * q) / 2, scale);
    const double y = snap(viewHeight / 2, scale);
    std::vector<BarRect> out;
    out.reserve(heights.size());
    for (int i = 0; i < n; ++i) {
        out.push_back({x + w / 2, y, w, std::max(snap(heights[i], scale), snap(2, scale))});
        x += (w + g) * q;
    }
    return out;
}

std::vector<double> LevelBars::breathingBase(int bars, double viewHeight) {
    std::vector<double> out;
    for (double s : BrandWave::silhouette(bars)) out.push_back(std::max(viewHeight * 0.34 * s, 2.0));
    return out;
}

double LevelBars::breathingHeight(double base, int index, double t) {
    // 0.8 to 1.2 times the base, 1.6 s each way, ease-in-ease-out, each bar 0.09 s later.
    const double local = t + index * 0.09;
    const double cycle = std::fmod(std::max(local, 0.0), 3.2);
    const double x = cycle < 1.6 ? cycle / 1.6 : (3.2 - cycle) / 1.6;
    const double eased = x * x * (3 - 2 * x);
    return base * (0.8 + 0.4 * eased);
}

std::vector<double> LevelBars::demoHeights(int bars, double barWidth, double H, double t) {
    const auto s = BrandWave::silhouette(bars);
    const double d = std::sin(1.1 * t);
    std::vector<double> out;
    for (int i = 0; i < bars; ++i)
        out.push_back(std::max(barWidth, (1 + 0.12 * std::sin(2.3 * t + 0.9 * i)) * (0.9 + 0.1 * d) * H * 0.9 /
                                             0.74 * s.at(static_cast<std::size_t>(i))));
    return out;
}

double LevelBars::shimmerOffset(double referenceSeconds, double W) {
    const double v = 0.9 * referenceSeconds;
    const double p = v - std::floor(v);
    return p * (W + 0.35 * W) - 0.35 * W;
}

double LevelBars::ringTrim(double fraction) { return std::max(fraction, 0.02); }

std::vector<float> DemoBands::at(double x, int B) {
    if (B <= 0) return {};
    const double c =
        (0.3 * std::sin(0.9 * x) + 0.7) * (0.65 * std::max(std::sin(4.2 * x), 0.0) + 0.35) * 0.85;
    std::vector<float> out;
    for (int i = 0; i < B; ++i) {
        const double v = (1 - 0.055 * i) * (c * (0.45 * std::sin(2.7 * x + 1.1 * i) + 0.55) + 0.15);
        out.push_back(static_cast<float>(std::clamp(v, 0.0, 1.0)));
    }
    return out;
}

double BarHeights::Bar::at(platform::TimePoint now) const {
    if (duration <= 0) return to;
    const double t = platform::toSeconds(now - start) / duration;
    if (t >= 1) return to;
    if (t <= 0) return from;
    const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
    return from + (to - from) * eased;
}

void BarHeights::resize(std::size_t n, double initial, platform::TimePoint now) {
    bars_.assign(n, Bar{initial, initial, now, 0});
}

void BarHeights::regrid(std::size_t n, double initial, platform::TimePoint now) {
    if (bars_.empty()) {
        resize(n, initial, now);
        return;
    }
    const std::vector<double> old = at(now);
    std::vector<Bar> next;
    next.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = n < 3 ? double(i) : double(i) / double(n - 1);
        const std::size_t k = std::min(old.size() - 1, std::size_t(t * double(old.size() - 1)));
        next.push_back(Bar{old[k], old[k], now, 0});
    }
    bars_ = std::move(next);
}

void BarHeights::animateTo(const std::vector<double>& targets, platform::TimePoint now, bool perBar) {
    const std::size_t n = std::min(targets.size(), bars_.size());
    for (std::size_t i = 0; i < n; ++i) {
        Bar& b = bars_.at(i);
        const double target = targets.at(i);
        if (b.to == target) continue;  // the same frame again: let the move run on
        const double current = b.at(now);
        const bool rising = current < target;
        b = Bar{current, target, now, (!perBar || rising) ? riseSeconds : fallSeconds};
    }
}

void BarHeights::setNow(const std::vector<double>& heights, platform::TimePoint now) {
    const std::size_t n = std::min(heights.size(), bars_.size());
    for (std::size_t i = 0; i < n; ++i) bars_.at(i) = Bar{heights.at(i), heights.at(i), now, 0};
}

std::vector<double> BarHeights::at(platform::TimePoint now) const {
    std::vector<double> out;
    out.reserve(bars_.size());
    for (const auto& b : bars_) out.push_back(b.at(now));
    return out;
}

bool BarHeights::animating(platform::TimePoint now) const {
    for (const auto& b : bars_)
        if (b.duration > 0 && platform::toSeconds(now - b.start) < b.duration) return true;
    return false;
}

}  // namespace wendlow
