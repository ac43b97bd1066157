#include "platform/Clock.hpp"
#include "platform/SystemLog.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/RetryPolicy.hpp"
#include "support/HubFixture.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace ostrel;

namespace {
template <class E>
std::exception_ptr ptr(E e) {
    return std::make_exception_ptr(std::move(e));
}
std::exception_ptr httpFailure(int status) {
    return ptr(DownloadError::downloadFailed("p", ptr(DomainError::http(status))));
}
}  // namespace

TEST(RetryPolicy, Classification) {
    struct Row {
        std::exception_ptr error;
        bool retryable, cancellation;
        const char* what;
    };
    const std::vector<Row> rows{
        {ptr(DomainError::url(DomainError::timedOutCode, "t")), true, false, "timed out"},
        {ptr(DomainError::url(DomainError::cancelledCode, "c")), false, true, "cancelled"},
        {ptr(DomainError::url(-1100, "f")), false, false, "other url error"},
        {httpFailure(503), true, false, "503"},
        {httpFailure(404), false, false, "404"},
        {httpFailure(499), false, false, "499"},
        {httpFailure(600), false, false, "600"},
        {ptr(DownloadError::downloadFailed("p", ptr(DomainError::url(DomainError::timedOutCode, "t")))), false, false,
         "wrapped timeout"},
        {ptr(DownloadError::stalled("p", 1)), true, false, "stalled"},
        {ptr(DownloadError::invalidArtifact("p", "r")), true, false, "invalid artifact"},
        {ptr(DownloadError::rateLimited(429, "m")), true, false, "rate limited"},
        {ptr(DownloadError::networkDisabled("o")), false, false, "offline"},
        {ptr(DownloadError::htmlErrorResponse("p", "s")), false, false, "html"},
        {ptr(platform::Cancelled()), false, true, "task cancellation"},
        {ptr(DomainError("NSPOSIXErrorDomain", 5, "io", ptr(DomainError::url(DomainError::cancelledCode, "c")))), false,
         true, "underlying url cancel"},
        {ptr(DomainError("A", 1, "a", ptr(DomainError("B", 2, "b", ptr(DomainError(DomainError::cocoaDomain, 3072)))))),
         false, true, "cocoa 3072 two levels down"},
        {ptr(RetryPolicy::RetryAfterHint(ptr(DownloadError::rateLimited(429, "m")), 3)), false, false, "hint itself"},
        {ptr(std::runtime_error("x")), false, false, "other"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RetryPolicy::isRetryable(row.error), row.retryable) << row.what;
        EXPECT_EQ(RetryPolicy::isCancellation(row.error), row.cancellation) << row.what;
    }
}

namespace {

struct RetryRun {
    int result = 0;
    std::vector<double> gaps;           // seconds between the starts of consecutive attempts
    std::vector<std::string> warnings;  // the "Download attempt" lines, in order
};

// `withRetry` on an instant clock, where attempt k throws failures[k - 1] and the attempt after
// the last failure succeeds.
RetryRun retryThrough(const std::vector<std::exception_ptr>& failures, int maxAttempts, double baseDelay) {
    platform::SystemLog::shared().setEcho([](const std::string&) {});
    platform::SystemLog::shared().clear();
    ostrel::testing::InstantClock clock;
    AppLogger logger("DownloadUtils");
    std::vector<platform::TimePoint> starts;
    std::function<int(int)> op = [&](int attempt) -> int {
        starts.push_back(clock.now());
        if (attempt <= static_cast<int>(failures.size())) std::rethrow_exception(failures[static_cast<std::size_t>(attempt - 1)]);
        return attempt;
    };
    RetryRun run;
    run.result = RetryPolicy::withRetry<int>("file.bin", maxAttempts, baseDelay, logger, op, clock);
    for (std::size_t i = 1; i < starts.size(); ++i) run.gaps.push_back(platform::toSeconds(starts[i] - starts[i - 1]));
    for (const auto& e : platform::SystemLog::shared().entries())
        if (e.message.rfind("Download attempt", 0) == 0) run.warnings.push_back(e.message);
    platform::SystemLog::shared().setEcho(nullptr);
    return run;
}

std::exception_ptr serverHint(int status, double seconds) {
    return ptr(RetryPolicy::RetryAfterHint(ptr(DownloadError::rateLimited(status, "m")), seconds));
}

void expectGaps(const std::vector<double>& gaps, const std::vector<double>& expected) {
    ASSERT_EQ(gaps.size(), expected.size());
    for (std::size_t i = 0; i < gaps.size(); ++i) EXPECT_NEAR(gaps[i], expected[i], 1e-9) << i;
}

}  // namespace

TEST(RetryPolicy, BacksOffExponentiallyAndHonoursTheServerHintUpToThirtySeconds) {
    const auto run = retryThrough({ptr(DownloadError::stalled("p", 1)), serverHint(429, 10), serverHint(503, 120)}, 4, 1.0);
    EXPECT_EQ(run.result, 4);
    expectGaps(run.gaps, {1.0, 10.0, 30.0});
    ASSERT_EQ(run.warnings.size(), 3u);
    EXPECT_EQ(run.warnings[0],
              "Download attempt 1 for file.bin failed: Download of p stalled (no meaningful progress for 1s); cancelled "
              "for retry. Retrying in 1.0s.");
    EXPECT_EQ(run.warnings[1],
              "Download attempt 2 for file.bin failed: Hugging Face rate limit encountered: m. Retrying in 10.0s (server "
              "Retry-After).");
}

TEST(RetryPolicy, ABackoffBelowZeroRetriesAtOnceAndNamesNoServerHintTheServerNeverSent) {
    const auto run = retryThrough({ptr(DownloadError::stalled("p", 1)), serverHint(429, 3)}, 3, -1.0);
    EXPECT_EQ(run.result, 3);
    expectGaps(run.gaps, {0.0, 3.0});
    EXPECT_EQ(run.warnings, (std::vector<std::string>{
                                "Download attempt 1 for file.bin failed: Download of p stalled (no meaningful progress "
                                "for 1s); cancelled for retry. Retrying in 0.0s.",
                                "Download attempt 2 for file.bin failed: Hugging Face rate limit encountered: m. "
                                "Retrying in 3.0s (server Retry-After).",
                            }));
}

TEST(RetryPolicy, FinalErrorIsUnwrappedAndNonRetryableErrorsStopAtOnce) {
    ostrel::testing::InstantClock clock;
    AppLogger logger("DownloadUtils");
    int calls = 0;
    std::function<int(int)> limited = [&](int) -> int {
        ++calls;
        throw RetryPolicy::RetryAfterHint(std::make_exception_ptr(DownloadError::rateLimited(429, "m")), 1);
    };
    EXPECT_THROW(RetryPolicy::withRetry<int>("x", 2, 0.5, logger, limited, clock), DownloadError);
    EXPECT_EQ(calls, 2);
    calls = 0;
    std::function<int(int)> notFound = [&](int) -> int {
        ++calls;
        throw DownloadError::downloadFailed("x", std::make_exception_ptr(DomainError::http(404)));
    };
    EXPECT_THROW(RetryPolicy::withRetry<int>("x", 4, 1, logger, notFound, clock), DownloadError);
    EXPECT_EQ(calls, 1);
}

TEST(RetryPolicy, AStopDuringTheWaitEndsTheLoop) {
    platform::VirtualClock clock;
    AppLogger logger("DownloadUtils");
    std::stop_source stop;
    std::function<int(int)> op = [&](int) -> int { throw DownloadError::stalled("p", 1); };
    auto done = std::async(std::launch::async, [&] { return RetryPolicy::withRetry<int>("x", 4, 1, logger, op, clock, stop.get_token()); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    stop.request_stop();
    EXPECT_THROW(done.get(), platform::Cancelled);
}

TEST(RetryPolicy, AnErrorChainThatLeadsBackToItselfIsNoCancellation) {
    std::exception_ptr loop;
    try {
        throw DomainError(DomainError::httpDomain, 500);
    } catch (DomainError& e) {
        loop = std::current_exception();
        e = DomainError(DomainError::httpDomain, 500, "loops", loop);
    }
    EXPECT_FALSE(RetryPolicy::isCancellation(loop));
    // Break the loop again, so the error is freed.
    try {
        std::rethrow_exception(loop);
    } catch (DomainError& e) {
        e = DomainError(DomainError::httpDomain, 500);
    }
}
