#include "speech/Shared/Download/RetryPolicy.hpp"

#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace ostrel {

namespace {

std::string retryBudgetText(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

}  // namespace

RetryPolicy::RetryAfterHint::RetryAfterHint(std::exception_ptr underlying, double retryAfter)
    : platform::Error(describeError(underlying)), underlying_(std::move(underlying)), retryAfter_(retryAfter) {}

bool RetryPolicy::isRetryable(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const RetryAfterHint&) {
        return false;
    } catch (const DownloadError& e) {
        switch (e.errorCase()) {
            case DownloadErrorCase::rateLimited:
            case DownloadErrorCase::stalled:
            case DownloadErrorCase::invalidArtifact:
                return true;
            case DownloadErrorCase::downloadFailed:
                try {
                    if (e.underlying()) std::rethrow_exception(e.underlying());
                } catch (const DomainError& u) {
                    return u.domain() == DomainError::httpDomain && u.code() >= 500 && u.code() <= 599;
                } catch (...) {
                }
                return false;
            default:
                return false;
        }
    } catch (const DomainError& e) {
        if (e.domain() != DomainError::urlDomain) return false;
        switch (e.code()) {
            case DomainError::timedOutCode:
            case DomainError::cannotConnectToHostCode:
            case DomainError::cannotFindHostCode:
            case DomainError::networkConnectionLostCode:
            case DomainError::notConnectedToInternetCode:
            case DomainError::dnsLookupFailedCode:
            case DomainError::secureConnectionFailedCode:
            case DomainError::resourceUnavailableCode:
                return true;
            default:
                return false;
        }
    } catch (...) {
        return false;
    }
}

bool RetryPolicy::isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    std::vector<const std::exception*> visited;
    std::exception_ptr current = error;
    while (current) {
        try {
            std::rethrow_exception(current);
        } catch (const platform::Cancelled&) {
            return true;
        } catch (const DomainError& e) {
            if (std::find(visited.begin(), visited.end(), &e) != visited.end()) return false;
            visited.push_back(&e);
            if (e.domain() == DomainError::urlDomain && e.code() == DomainError::cancelledCode) return true;
            if (e.domain() == DomainError::cocoaDomain && e.code() == DomainError::userCancelledCode) return true;
            current = e.underlying();
            continue;
        } catch (...) {
            return false;
        }
    }
    return false;
}

void RetryPolicy::handleFailure(const std::string& label, int attempt, int maxAttempts, double minBackoff,
                                const AppLogger& logger, std::exception_ptr error, platform::Clock& clock,
                                std::stop_token stop, TimeBudget budget) {
    double hint = 0;
    bool hasHint = false;
    try {
        std::rethrow_exception(error);
    } catch (const RetryAfterHint& h) {
        hint = std::min(30.0, std::max(0.0, h.retryAfter()));
        hasHint = true;
        error = h.underlying();
    } catch (...) {
    }
    if (attempt >= std::max(1, maxAttempts) || !isRetryable(error)) std::rethrow_exception(error);
    const double backoff = minBackoff * std::pow(2.0, attempt - 1);
    const double delay = std::max(backoff, hasHint ? hint : 0.0);
    const double elapsed = platform::toSeconds(clock.now() - budget.started);
    if (budget.seconds > 0 && elapsed + delay > budget.seconds) {
        std::string last = describeError(error);
        if (!last.empty() && last.back() == '.') last.pop_back();
        char spent[32];
        std::snprintf(spent, sizeof spent, "%.0f", elapsed);
        const std::string why = "gave up after " + std::to_string(attempt) + (attempt == 1 ? " attempt" : " attempts") +
                                " in " + spent + " s (no retry starts after " + retryBudgetText(budget.seconds) +
                                " s); the last attempt: " + last +
                                ". Check the network connection and try again.";
        logger.error("Download of " + label + " " + why);
        throw DownloadError::downloadFailed(label, std::make_exception_ptr(platform::Error(why)));
    }
    char delayText[32];
    std::snprintf(delayText, sizeof delayText, "%.1f", delay);
    // A description that is a sentence already keeps its own full stop before " Retrying".
    std::string description = describeError(error);
    if (!description.empty() && description.back() == '.') description.pop_back();
    logger.warning("Download attempt " + std::to_string(attempt) + " for " + label + " failed: " + description +
                   ". Retrying in " + delayText + "s" + (hasHint && hint > backoff ? " (server Retry-After)" : "") + ".");
    clock.sleepFor(platform::seconds(delay), stop);
}

}  // namespace ostrel
