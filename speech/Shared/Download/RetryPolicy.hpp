#pragma once

#include "platform/Clock.hpp"
#include "platform/Error.hpp"
#include "speech/Shared/AppLogger.hpp"

#include <exception>
#include <functional>
#include <stop_token>
#include <string>

namespace ostrel {

// Whether a failure is worth another attempt, and whether it was a cancellation.
class RetryPolicy {
public:
    // Carries a server's Retry-After hint from where a response is read to the retry loop.
    class RetryAfterHint : public platform::Error {
    public:
        RetryAfterHint(std::exception_ptr underlying, double retryAfter);
        const std::exception_ptr& underlying() const noexcept { return underlying_; }
        double retryAfter() const noexcept { return retryAfter_; }

    private:
        std::exception_ptr underlying_;
        double retryAfter_;
    };

    static bool isRetryable(const std::exception_ptr& error);
    static bool isCancellation(const std::exception_ptr& error);

    // Runs `operation` with attempt numbers 1, 2, ... up to maxAttempts (at least 1).
    // A retryable failure waits max(minBackoff * 2^(attempt-1), hint capped at 30 s) on
    // `clock` before the next attempt; a stop during the wait ends the loop with
    // platform::Cancelled. The error finally thrown is never a RetryAfterHint. With
    // maxTotalTime > 0, a retry that would start later than that many seconds after the
    // first attempt began is not made: the loop ends with DownloadError::downloadFailed
    // for `label`, saying how many attempts ran for how long and what the last one met.
    template <class Result>
    static Result withRetry(const std::string& label, int maxAttempts, double minBackoff, const AppLogger& logger,
                            const std::function<Result(int attempt)>& operation, platform::Clock& clock,
                            std::stop_token stop = {}, double maxTotalTime = 0) {
        const platform::TimePoint started = clock.now();
        for (int attempt = 1;; ++attempt) {
            try {
                return operation(attempt);
            } catch (...) {
                std::exception_ptr error = std::current_exception();
                handleFailure(label, attempt, maxAttempts, minBackoff, logger, error, clock, stop,
                              {started, maxTotalTime});
            }
        }
    }

private:
    struct TimeBudget {
        platform::TimePoint started;
        double seconds;  // <= 0: none
    };
    // Rethrows when the loop must end; otherwise logs and waits.
    static void handleFailure(const std::string& label, int attempt, int maxAttempts, double minBackoff,
                              const AppLogger& logger, std::exception_ptr error, platform::Clock& clock,
                              std::stop_token stop, TimeBudget budget);
};

}  // namespace ostrel
