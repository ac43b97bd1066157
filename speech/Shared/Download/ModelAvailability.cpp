#include "speech/Shared/Download/ModelAvailability.hpp"

#include "platform/Error.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/RetryPolicy.hpp"

#include <optional>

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

// The description of the transport error at the root of `error`, if there is one. `depth`
// bounds a chain that loops.
std::optional<std::string> transportFailure(const std::exception_ptr& error, int depth = 0) {
    if (!error || depth > 8) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const RetryPolicy::RetryAfterHint& h) {
        return transportFailure(h.underlying(), depth + 1);
    } catch (const DownloadError& e) {
        if (e.errorCase() == DownloadErrorCase::downloadFailed) return transportFailure(e.underlying(), depth + 1);
        return std::nullopt;
    } catch (const DomainError& e) {
        if (e.domain() == DomainError::urlDomain && isUnreachableCode(e.code())) return std::string(e.what());
        return transportFailure(e.underlying(), depth + 1);
    } catch (const std::nested_exception& e) {
        // An engine's own download error keeps the transfer's failure nested inside.
        return transportFailure(e.nested_ptr(), depth + 1);
    } catch (...) {
        return std::nullopt;
    }
}

// True when offline mode refused the download, at the top of `error` or inside an engine's own
// download error that keeps it nested.
bool isOfflineRefusal(const std::exception_ptr& error, int depth = 0) {
    if (!error || depth > 8) return false;
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError& e) {
        if (e.errorCase() == DownloadErrorCase::networkDisabled || e.errorCase() == DownloadErrorCase::modelMissing)
            return true;
        if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e))
            return isOfflineRefusal(nested->nested_ptr(), depth + 1);
        return false;
    } catch (const std::nested_exception& e) {
        return isOfflineRefusal(e.nested_ptr(), depth + 1);
    } catch (...) {
        return false;
    }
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
