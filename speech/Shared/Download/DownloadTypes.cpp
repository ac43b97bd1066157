#include "speech/Shared/Download/DownloadTypes.hpp"

#include "speech/Shared/Download/DomainError.hpp"

#include <cmath>

namespace ostrel {

DownloadError DownloadError::rateLimited(int statusCode, std::string message) {
    DownloadError e(Case::rateLimited, "Hugging Face rate limit encountered: " + message);
    e.statusCode_ = statusCode;
    e.text_ = std::move(message);
    return e;
}

DownloadError DownloadError::downloadFailed(std::string path, std::exception_ptr underlying) {
    DownloadError e(Case::downloadFailed, "Failed to download " + path + ": " + describeError(underlying));
    e.path_ = std::move(path);
    e.underlying_ = std::move(underlying);
    return e;
}

DownloadError DownloadError::modelNotFound(std::string path) {
    DownloadError e(Case::modelNotFound, "Model file not found: " + path);
    e.path_ = std::move(path);
    return e;
}

DownloadError DownloadError::htmlErrorResponse(std::string path, std::string snippet) {
    DownloadError e(Case::htmlErrorResponse,
                    "HuggingFace returned HTML instead of JSON for " + path + " (rate limit or server issue): " + snippet);
    e.path_ = std::move(path);
    e.text_ = std::move(snippet);
    return e;
}

DownloadError DownloadError::invalidArtifact(std::string path, std::string reason) {
    DownloadError e(Case::invalidArtifact,
                    "Downloaded artifact for " + path + " is invalid (" + reason + "); refusing to cache it.");
    e.path_ = std::move(path);
    e.text_ = std::move(reason);
    return e;
}

DownloadError DownloadError::stalled(std::string path, double window) {
    // Whole seconds, fraction dropped; a non-finite window prints as 0.
    const long long whole = std::isfinite(window) ? static_cast<long long>(window) : 0;
    DownloadError e(Case::stalled, "Download of " + path + " stalled (no meaningful progress for " +
                                       std::to_string(whole) + "s); cancelled for retry.");
    e.path_ = std::move(path);
    e.window_ = window;
    return e;
}

DownloadError DownloadError::networkDisabled(std::string operation) {
    DownloadError e(Case::networkDisabled, "Ostrel offline mode: " + operation + " blocked");
    e.text_ = std::move(operation);
    return e;
}

DownloadError DownloadError::modelMissing(std::string repo, std::vector<std::string> missing) {
    std::string joined;
    for (std::size_t i = 0; i < missing.size(); ++i) joined += (i ? ", " : "") + missing[i];
    DownloadError e(Case::modelMissing, "Ostrel offline mode: required models missing for " + repo + ": " + joined);
    e.path_ = std::move(repo);
    e.missing_ = std::move(missing);
    return e;
}

DownloadError DownloadError::invalidResponse() {
    return DownloadError(Case::invalidResponse, "Received an invalid response from Hugging Face.");
}

}  // namespace ostrel
