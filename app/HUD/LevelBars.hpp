#pragma once

#include "platform/Clock.hpp"

#include <vector>

namespace wendlow {

// The arithmetic of the level bars: band levels to bar heights, colours, layout, the
// breathing and demo modes. No drawing here; BarsView draws what this computes.
struct LevelBars {
    LevelBars() = delete;

    // One target height fraction (0..1) per bar, mirrored about the middle bar.
    static std::vector<double> targets(const std::vector<float>& bands, int bars);
    // Opacity of bar `i` of `n`.
    static double barAlpha(int i, int n);
    // Rounds to the device pixel grid of `scale` pixels per point.
    static double snap(double x, double scale);

    struct BarRect {
        double centerX = 0, centerY = 0, width = 0, height = 0;
    };
    // Centred row of bars in a view of `viewWidth` x `viewHeight`, squeezed when too wide.
    static std::vector<BarRect> layout(const std::vector<double>& heights, double barWidth, double gap,
                                       double viewWidth, double viewHeight, double scale);

    // Breathing: base height of each bar, and its height `t` seconds into breathing.
    static std::vector<double> breathingBase(int bars, double viewHeight);
    static double breathingHeight(double base, int index, double t);
    // Demo: the height of every bar `t` seconds after the demo started.
    static std::vector<double> demoHeights(int bars, double barWidth, double viewHeight, double t);

    // Shimmer highlight: shift of the highlight (0.35 W wide) from the track's centre, at a
    // time given in seconds since 1 January 2001.
    static double shimmerOffset(double referenceSeconds, double trackWidth);
    // Visible share of the progress ring.
    static double ringTrim(double fraction);
};

// Synthetic band levels for previews.
struct DemoBands {
    DemoBands() = delete;
    static std::vector<float> at(double x, int bands);
};

// Bar heights that move to new targets with an ease-out over a fixed duration per bar:
// quick rises (0.09 s) and slow falls (0.22 s).
class BarHeights {
public:
    static constexpr double riseSeconds = 0.09;
    static constexpr double fallSeconds = 0.22;

    void resize(std::size_t n, double initial, platform::TimePoint now);
    // Changes the bar count keeping the shape: new bar i takes the current height of the
    // proportionally matching old bar. With no old bars every bar starts at `initial`.
    void regrid(std::size_t n, double initial, platform::TimePoint now);
    // Starts moving every bar to a new target; `rising` picks the duration per bar (empty:
    // rise). A bar already heading for the same target keeps its running move.
    void animateTo(const std::vector<double>& targets, platform::TimePoint now, bool perBarDurations = true);
    void setNow(const std::vector<double>& heights, platform::TimePoint now);
    std::vector<double> at(platform::TimePoint now) const;
    bool animating(platform::TimePoint now) const;
    std::size_t size() const { return bars_.size(); }

private:
    struct Bar {
        double from = 2, to = 2;
        platform::TimePoint start{};
        double duration = 0;
        double at(platform::TimePoint now) const;
    };
    std::vector<Bar> bars_;
};

}  // namespace wendlow
