#include "speech/Shared/Download/ModelAvailability.hpp"

#include "platform/Error.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/RetryPolicy.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace ostrel {

namespace {

bool isUnreachableCode(long code) {
    switch (code) {
        case DomainError::timedOutCode:
        case DomainError::cannotFindHostCode:
        case DomainError::cannotConnectToHostCode:
        case DomainError::networkConnectionLostCode:
        case DomainError::dnsLookupFailedCode:
        case DomainError::resourceUnavailableCode:
        case DomainError::notConnectedToInternetCode:
        case DomainError::secureConnectionFailedCode:
            return true;
        default:
            return false;
    }
}

// Whether `error` is met for the first time on a walk down a chain of errors; a chain that
// leads back to an error already seen ends there.
bool firstVisit(std::vector<const void*>& visited, const void* error) {
    if (std::find(visited.begin(), visited.end(), error) != visited.end()) return false;
    visited.push_back(error);
    return true;
}

// The description of the transport error at the root of `error`, if there is one, however many
// wrappers lie above it.
std::optional<std::string> transportFailure(std::exception_ptr current) {
    std::vector<const void*> visited;
    while (current) {
        try {
            std::rethrow_exception(current);
        } catch (const RetryPolicy::RetryAfterHint& h) {
            if (!firstVisit(visited, &h)) return std::nullopt;
            current = h.underlying();
        } catch (const DownloadError& e) {
            if (e.errorCase() != DownloadErrorCase::downloadFailed || !firstVisit(visited, &e)) return std::nullopt;
            current = e.underlying();
        } catch (const DomainError& e) {
            if (e.domain() == DomainError::urlDomain && isUnreachableCode(e.code())) return std::string(e.what());
            if (!firstVisit(visited, &e)) return std::nullopt;
            current = e.underlying();
        } catch (const std::nested_exception& e) {
            // An engine's own download error keeps the transfer's failure nested inside.
            if (!firstVisit(visited, &e)) return std::nullopt;
            current = e.nested_ptr();
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// True when offline mode refused the download, at the top of `error` or inside an engine's own
// download error that keeps it nested.
bool isOfflineRefusal(std::exception_ptr current) {
    std::vector<const void*> visited;
    while (current) {
        try {
            std::rethrow_exception(current);
        } catch (const DownloadError& e) {
            if (e.errorCase() == DownloadErrorCase::networkDisabled || e.errorCase() == DownloadErrorCase::modelMissing)
                return true;
            const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
            if (!nested || !firstVisit(visited, nested)) return false;
            current = nested->nested_ptr();
        } catch (const std::nested_exception& e) {
            if (!firstVisit(visited, &e)) return false;
            current = e.nested_ptr();
        } catch (...) {
            return false;
        }
    }
    return false;
}

}  // namespace

bool isModelHubUnreachable(const std::exception_ptr& error) {
    if (!error || RetryPolicy::isCancellation(error)) return false;
    if (isOfflineRefusal(error)) return true;
    return transportFailure(error).has_value();
}

std::string unreachableReason(const std::exception_ptr& error) {
    return transportFailure(error).value_or(describeError(error));
}

std::string unavailableModelText(const std::string& what, const std::string& repository,
                                 const std::filesystem::path& folder, const std::exception_ptr& error) {
    std::string reason = unreachableReason(error);
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    // The repository is named once when `what` already ends with it.
    const bool named = what.size() >= repository.size() &&
                       what.compare(what.size() - repository.size(), repository.size(), repository) == 0;
    const std::string set = what + (named ? "" : " (" + repository + ")");
    // A set whose folder holds files is there but damaged or incomplete, not missing.
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec) && !std::filesystem::is_empty(folder, ec))
        return set + " in " + folder.string() + " is damaged or incomplete and cannot be downloaded again: " + reason;
    return set + " is not in " + folder.string() + " and cannot be downloaded: " + reason;
}

}  // namespace ostrel
