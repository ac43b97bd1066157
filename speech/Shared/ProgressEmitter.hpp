#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/Channel.hpp"

namespace ostrel {

// The consuming end of one progress session: fractions in order, then the end, normal or with an error.
class ProgressStream {
public:
    // The next fraction; none once the stream ended normally. Rethrows the error a failed
    // session ended with. Blocks until a value or the end arrives.
    std::optional<double> next(std::stop_token stop = {});
    // The next value if one is waiting; none when none is (or the stream ended).
    std::optional<double> tryNext();
    bool operator==(const ProgressStream& other) const { return shared_ == other.shared_; }

private:
    friend class ProgressEmitter;
    struct Shared {
        platform::Channel<double> channel;
        std::mutex mutex;
        std::exception_ptr error;
    };
    std::shared_ptr<Shared> shared_;
};

// Progress of one long job as a stream of fractions between 0 and 1. Safe from any thread.
class ProgressEmitter {
public:
    // The stored stream, or a new session's stream (which starts with 0.0).
    ProgressStream ensureSession();
    // Adds a fraction, limited to 0..1, while a session is open.
    void report(double progress);
    // Yields 1.0 and ends the stream normally; nothing when idle.
    void finishSession();
    // Ends the stream with the error, whether or not a session was active.
    void failSession(std::exception_ptr error);
    bool isActive() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<ProgressStream::Shared> current_;
    bool isActive_ = false;
};

}  // namespace ostrel
