#pragma once

#include <cstdint>
#include <vector>

namespace ostrel::LuxTtsSolver {

// promptFrames + ceil((promptFrames / promptTokenCount) * textTokenCount / speed).
std::int64_t featuresLength(std::int64_t promptFrames, std::int64_t promptTokenCount, std::int64_t textTokenCount,
                            double speed);
// The shifted time grid from 0 to 1 (numSteps + 1 values).
std::vector<double> timeSteps(int numSteps, double tShift);
// Frame-to-token index: each token owns featuresLength / tokensCount frames, the rest map to the
// pad slot tokensCount. Throws LuxTtsError::degenerateDuration when a token would get no frame.
std::vector<std::int64_t> tokensIndex(std::int64_t tokensCount, std::int64_t featuresLength);
std::vector<double> anchorEulerUpdate(const std::vector<double>& x, const std::vector<double>& v, double tCur,
                                      double tNext, bool isLast);

}  // namespace ostrel::LuxTtsSolver
