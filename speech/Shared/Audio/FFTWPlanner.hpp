#pragma once

#include <mutex>

namespace ostrel {

// FFTW's planner is not thread-safe: every plan of the library is made and destroyed under
// this one lock.
std::mutex& fftwPlannerMutex();

}  // namespace ostrel
