#pragma once

// Reading a frame stream with a generous bound: a generation that neither yields nor ends (a
// fault such as an error that never reaches the stream) fails the test instead of hanging it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/Channel.hpp"
#include "speech/TTS/PocketTTS/PocketTtsFrameStream.hpp"

namespace ostrel::testing {

inline constexpr std::chrono::seconds kStreamBound{60};

// Stops its token once `bound` has passed, unless it is destroyed first.
class StreamDeadline {
public:
    explicit StreamDeadline(std::chrono::seconds bound = kStreamBound)
        : watchdog_([this, bound](std::stop_token own) {
              std::mutex m;
              std::condition_variable_any cv;
              std::unique_lock lock(m);
              cv.wait_for(lock, own, bound, [] { return false; });
              if (!own.stop_requested()) expired_.request_stop();
          }) {}
    std::stop_token token() const { return expired_.get_token(); }

private:
    std::stop_source expired_;
    std::jthread watchdog_;  // last: stopped and joined before expired_ goes
};

// The next frame (none at the end; the stream's error is thrown), or a test failure and none when
// the stream neither yields nor ends within the bound.
inline std::optional<PocketTtsSynthesizer::AudioFrame> nextWithin(PocketTtsSynthesizer::FrameStream& frames,
                                                                   std::chrono::seconds bound = kStreamBound) {
    StreamDeadline deadline(bound);
    try {
        return frames.next(deadline.token());
    } catch (const platform::Cancelled&) {
        ADD_FAILURE() << "the frame stream neither yielded nor ended within " << bound.count() << " s";
        return std::nullopt;
    }
}

// Every remaining frame, each within the bound; throws the stream's error.
inline std::vector<PocketTtsSynthesizer::AudioFrame> collectWithin(PocketTtsSynthesizer::FrameStream& frames,
                                                                   std::chrono::seconds bound = kStreamBound) {
    std::vector<PocketTtsSynthesizer::AudioFrame> out;
    while (auto f = nextWithin(frames, bound)) out.push_back(std::move(*f));
    return out;
}

}  // namespace ostrel::testing
