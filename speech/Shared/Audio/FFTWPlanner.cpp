#include "speech/Shared/Audio/FFTWPlanner.hpp"

namespace ostrel {

std::mutex& fftwPlannerMutex() {
    static std::mutex m;
    return m;
}

}  // namespace ostrel
