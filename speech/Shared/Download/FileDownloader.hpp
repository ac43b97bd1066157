#pragma once

#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/Http.hpp"
#include "speech/Shared/Download/RemoteFile.hpp"
#include "speech/Shared/Download/StreamingDownloadDelegate.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace ostrel {

// The model-hub file transfer: streams one repository file to disk, resumes interrupted
// transfers with "Range"/"If-Range", watches for stalls, retries transient failures and
// refuses anything that is not the real file before it is moved into place.
class FileDownloader {
public:
    enum class Outcome { alreadyPresent, createdEmpty, downloaded };

    // Makes one repository file present at `destination`. With recoveringBlockedPaths,
    // plain files standing where folders must be are removed, but only inside
    // `ownedRoot` (the cache folder the caller owns); without a root none is removed.
    static Outcome ensure(const RemoteFile& file, const std::string& repo, const std::filesystem::path& destination,
                          bool recoveringBlockedPaths, const DownloadConfig& config,
                          const std::optional<SessionConfiguration>& configuration = std::nullopt,
                          ByteProgress onBytes = {}, std::stop_token stop = {},
                          const std::optional<std::filesystem::path>& ownedRoot = std::nullopt);

    // Downloads into the partial file with retries; returns the complete, valid partial
    // file (the caller moves it). Without a partial location a temporary one is used.
    static std::filesystem::path download(const HttpRequest& request, const std::string& path,
                                          std::int64_t expectedSize,
                                          const std::optional<std::filesystem::path>& partialFileURL,
                                          ByteProgress onProgress, int maxAttempts, double minBackoff,
                                          const DownloadConfig& config,
                                          const std::optional<SessionConfiguration>& configuration = std::nullopt,
                                          std::stop_token stop = {});

    // Fetches a small body into memory with retries and the same checks.
    static std::string fetchData(const std::string& url, const std::string& description, int maxAttempts,
                                 double minBackoff, const std::optional<SessionConfiguration>& configuration = std::nullopt,
                                 std::stop_token stop = {});

    // One streaming transfer into `to`; returns the response once the transfer ended. A
    // body running past `listedSize` (when >= 1) or the announced length is cut off there
    // and ends in DownloadError::invalidArtifact.
    static HttpResponse streamDownload(const HttpRequest& request, const std::filesystem::path& to,
                                       std::int64_t resumeOffset, const std::string& path, std::int64_t minStallBytes,
                                       double stallWindow, const std::optional<SessionConfiguration>& configuration,
                                       ByteProgress onProgress, std::function<void(const HttpResponse&)> onResponse,
                                       std::stop_token stop = {}, std::int64_t listedSize = -1);

    // Throws DownloadError::invalidArtifact unless the file is the real thing.
    static void validateDownloadedArtifact(const std::filesystem::path& file, const HttpResponse* response,
                                           const std::string& path, std::int64_t expectedSize);
    // A strong ETag, else Last-Modified, else none.
    static std::optional<std::string> resumeValidator(const HttpResponse& response);
    // 0 when the file is missing or unreadable.
    static std::int64_t fileSize(const std::filesystem::path& file);
    // Removes the partial file and its validator; never fails.
    static void clearPartialDownload(const std::filesystem::path& partial);
    // The validator file beside a partial file: its name with "etag" added.
    static std::filesystem::path validatorFile(const std::filesystem::path& partial);
    // The partial file of a destination: its name with "partial" added.
    static std::filesystem::path partialFile(const std::filesystem::path& destination);
    // Creates the empty file of a listed size of 0 at `destination`; throws
    // DownloadError::downloadFailed for `path` when it could not be created.
    static void createEmptyFile(const std::filesystem::path& destination, const std::string& path);

    // A GET for a hub file with the default cache policy, `timeout` and the bearer token
    // (only towards the hub's own host).
    static HttpRequest hubRequest(const std::string& url, double timeout);
};

}  // namespace ostrel
