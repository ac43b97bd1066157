#pragma once

#include "app/App/AppState.hpp"

#include <array>
#include <string>

namespace wendlow {

// The speech model's warm-up as the first-run window shows it: three stages, a percentage,
// a bar and one line of detail.
struct ModelProgress {
    ModelProgress() = delete;

    static constexpr std::array<const char*, 3> stageLabels{"Download", "Tune", "Load"};
    static constexpr double nominalMegabytes = 450;

    // checking and downloading 0, compiling 1, loading and ready 2.
    static int stageIndex(WarmProgress::Phase phase);
    // checking 0, downloading 0.7 f, compiling 0.7 + 0.25 f, loading 0.95 + 0.05 f, ready 1.
    static double overall(const WarmProgress& progress);
    // The overall fraction in whole percent, truncated: "35%".
    static std::string percentText(const WarmProgress& progress);
    static std::string detail(const WarmProgress& progress);
    // Width of the bar's fill in a track `trackWidth` wide: the overall fraction of it, at
    // least 6 points.
    static double fillWidth(double trackWidth, double overallFraction) {
        const double w = trackWidth * overallFraction;
        return w > 6 ? w : 6;
    }

    enum class LabelLook { done, current, upcoming };  // green, primary semibold, dimmed
    static LabelLook labelLook(int labelIndex, WarmProgress::Phase phase);
};

}  // namespace wendlow
