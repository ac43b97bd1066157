#include "app/UI/OnboardingProgress.hpp"

#include <cmath>

namespace wendlow {

int ModelProgress::stageIndex(WarmProgress::Phase phase) {
    switch (phase) {
        case WarmProgress::Phase::checking:
        case WarmProgress::Phase::downloading: return 0;
        case WarmProgress::Phase::compiling: return 1;
        case WarmProgress::Phase::loading:
        case WarmProgress::Phase::ready: return 2;
    }
    return 0;
}

double ModelProgress::overall(const WarmProgress& p) {
    const double f = p.fraction;
    switch (p.phase) {
        case WarmProgress::Phase::checking: return 0;
        case WarmProgress::Phase::downloading: return 0.7 * f;
        case WarmProgress::Phase::compiling: {
            const double part = 0.25 * f;
            return 0.7 + part;
        }
        case WarmProgress::Phase::loading: {
            const double part = 0.05 * f;
            return 0.95 + part;
        }
        case WarmProgress::Phase::ready: return 1;
    }
    return 0;
}

std::string ModelProgress::percentText(const WarmProgress& p) {
    const double percent = overall(p) * 100;
    return std::to_string(static_cast<long long>(std::trunc(percent))) + "%";
}

std::string ModelProgress::detail(const WarmProgress& p) {
    switch (p.phase) {
        case WarmProgress::Phase::checking: return "Checking what's already here\u2026";
        case WarmProgress::Phase::downloading: {
            const auto mb = static_cast<long long>(std::trunc(p.fraction * nominalMegabytes));
            return std::to_string(mb) + " of about 450 MB";
        }
        case WarmProgress::Phase::compiling: return "Optimising for the processor, once\u2026";
        case WarmProgress::Phase::loading: return "Almost there\u2026";
        case WarmProgress::Phase::ready: return "Ready";
    }
    return {};
}

ModelProgress::LabelLook ModelProgress::labelLook(int labelIndex, WarmProgress::Phase phase) {
    const int s = stageIndex(phase);
    if (labelIndex < s) return LabelLook::done;
    if (labelIndex == s) return LabelLook::current;
    return LabelLook::upcoming;
}

}  // namespace wendlow
