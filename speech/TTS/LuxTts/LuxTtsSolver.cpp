#include "speech/TTS/LuxTts/LuxTtsSolver.hpp"

#include "speech/TTS/LuxTts/LuxTtsError.hpp"

#include <cmath>
#include <stdexcept>

namespace ostrel::LuxTtsSolver {

std::int64_t featuresLength(std::int64_t promptFrames, std::int64_t promptTokenCount, std::int64_t textTokenCount,
                            double speed) {
    const double w = std::ceil((static_cast<double>(promptFrames) / static_cast<double>(promptTokenCount)) *
                               static_cast<double>(textTokenCount) / speed);
    if (!(w >= -9.0e18 && w <= 9.0e18)) throw std::out_of_range("frame estimate out of range");
    return promptFrames + static_cast<std::int64_t>(w);
}

std::vector<double> timeSteps(int numSteps, double tShift) {
    std::vector<double> out;
    for (int j = 0; j <= numSteps; ++j) {
        const double s = static_cast<double>(j) / static_cast<double>(numSteps);
        out.push_back(tShift * s / ((tShift - 1.0) * s + 1.0));
    }
    return out;
}

std::vector<std::int64_t> tokensIndex(std::int64_t tokensCount, std::int64_t featuresLength) {
    const std::int64_t a = featuresLength / tokensCount;
    if (a < 1) throw LuxTtsError::degenerateDuration(featuresLength, tokensCount);
    std::vector<std::int64_t> index(static_cast<std::size_t>(featuresLength), tokensCount);
    for (std::int64_t f = 0; f < tokensCount * a; ++f) index[static_cast<std::size_t>(f)] = f / a;
    return index;
}

std::vector<double> anchorEulerUpdate(const std::vector<double>& x, const std::vector<double>& v, double tCur,
                                      double tNext, bool isLast) {
    // Checked reads: a velocity shorter than the sample is refused, not read past its end.
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double x1 = x.at(i) + (1.0 - tCur) * v.at(i);
        out.at(i) = isLast ? x1 : (1.0 - tNext) * (x.at(i) - tCur * v.at(i)) + tNext * x1;
    }
    return out;
}

}  // namespace ostrel::LuxTtsSolver
