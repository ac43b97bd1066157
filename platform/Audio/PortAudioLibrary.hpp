#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform {

// PortAudio's start-up and shut-down for the whole process, with the start-up bounded.
// Pa_Initialize probes every host API, and the JACK client library then waits without end on
// a lock that a JACK program killed at the wrong moment left in /dev/shm: a caller that waited
// with it would hang. The start-up runs on a thread of its own; past `bound` the caller gets a
// message saying what is wrong and what to do, and while that start-up is still stuck every
// later call gets the same message at once (no second thread waits on the same lock).
namespace portaudio {

inline constexpr std::chrono::milliseconds defaultBound{5000};

// Absent when PortAudio started (then balance it with terminate()), else why it did not.
std::optional<std::string> initialise(std::chrono::milliseconds bound = defaultBound);
void terminate();

}  // namespace portaudio

}  // namespace platform
