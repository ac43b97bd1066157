#include "speech/Shared/Download/FileDownloader.hpp"

#include "platform/Paths.hpp"
#include "platform/Uuid.hpp"
#include "speech/ModelRegistry.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/RetryPolicy.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger l("DownloadUtils");
    return l;
}

std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string lowerASCII(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::string> readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return s;
}

void writeTextAtomically(const fs::path& p, const std::string& text) {
    const fs::path tmp = p.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << text;
        if (!out) return;
    }
    std::error_code ec;
    fs::rename(tmp, p, ec);
    if (ec) fs::remove(tmp, ec);
}

std::shared_ptr<HttpSession> sessionFor(const std::optional<SessionConfiguration>& configuration) {
    return std::make_shared<HttpSession>(configuration ? *configuration : HFClient::session()->configuration());
}

[[noreturn]] void throwRateLimited(const HttpResponse& response, const std::string& message) {
    auto error = std::make_exception_ptr(DownloadError::rateLimited(response.statusCode, message));
    if (auto delay = HFClient::retryAfter(response)) throw RetryPolicy::RetryAfterHint(error, *delay);
    std::rethrow_exception(error);
}

}  // namespace

void FileDownloader::createEmptyFile(const fs::path& destination, const std::string& path) {
    int error = 0;
    {
        errno = 0;
        std::ofstream touch(destination, std::ios::binary);
        if (!touch) error = errno ? errno : EIO;
    }
    std::error_code ec;
    if (!error && fs::is_regular_file(destination, ec)) return;
    if (!error) error = ec ? ec.value() : EIO;
    const auto reason = std::make_exception_ptr(DomainError(
        DomainError::cocoaDomain, DomainError::fileWriteUnknownCode,
        "The file \u201c" + destination.filename().string() + "\u201d couldn\u2019t be created: " + std::strerror(error),
        nullptr, destination.string()));
    throw DownloadError::downloadFailed(path, reason);
}

fs::path FileDownloader::validatorFile(const fs::path& partial) { return fs::path(partial.string() + ".etag"); }
fs::path FileDownloader::partialFile(const fs::path& destination) { return fs::path(destination.string() + ".partial"); }

HttpRequest FileDownloader::hubRequest(const std::string& url, double timeout) {
    HttpRequest request;
    request.url = url;
    request.timeoutInterval = timeout;
    HFClient::authorize(request);
    return request;
}

FileDownloader::Outcome FileDownloader::ensure(const RemoteFile& file, const std::string& repo,
                                               const fs::path& destination, bool recoveringBlockedPaths,
                                               const DownloadConfig& config,
                                               const std::optional<SessionConfiguration>& configuration,
                                               ByteProgress onBytes, std::stop_token stop,
                                               const std::optional<fs::path>& ownedRoot) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(destination, ec))) return Outcome::alreadyPresent;
    const fs::path folder = destination.parent_path();
    if (recoveringBlockedPaths && ownedRoot) ModelCache::createDirectoryRobustly(folder, *ownedRoot);
    else fs::create_directories(folder);
    if (file.size == 0) {
        createEmptyFile(destination, file.path);
        return Outcome::createdEmpty;
    }
    const std::string url = ModelRegistry::resolveModel(repo, percentEncodePath(file.path));
    const HttpRequest request = hubRequest(url, config.timeout);
    const fs::path done = download(request, file.path, file.size, partialFile(destination), std::move(onBytes), 4, 1.0,
                                   config, configuration, stop);
    if (fs::exists(fs::symlink_status(destination, ec))) fs::remove_all(destination, ec);
    fs::rename(done, destination);
    return Outcome::downloaded;
}

fs::path FileDownloader::download(const HttpRequest& request, const std::string& path, std::int64_t expectedSize,
                                  const std::optional<fs::path>& partialFileURL, ByteProgress onProgress,
                                  int maxAttempts, double minBackoff, const DownloadConfig& config,
                                  const std::optional<SessionConfiguration>& configuration, std::stop_token stop) {
    const fs::path partial =
        partialFileURL ? *partialFileURL : platform::temporaryDirectory() / (platform::Uuid::random().string() + ".partial");
    const fs::path validator = validatorFile(partial);
    const auto clock = (configuration ? *configuration : HFClient::session()->configuration()).effectiveClock();

    std::function<fs::path(int)> attempt = [&](int n) -> fs::path {
        if (HFClient::offlineMode()) throw DownloadError::networkDisabled("download(" + path + ")");
        HttpRequest req = request;
        const std::int64_t size = fileSize(partial);
        std::int64_t resumeOffset = 0;
        if (size >= 1) {
            const auto stored = readText(validator);
            const std::string tag = stored ? trimmed(*stored) : std::string();
            if (!stored || tag.empty()) {
                clearPartialDownload(partial);
            } else if (expectedSize < 1 || size < expectedSize) {
                req.setValue("bytes=" + std::to_string(size) + "-", "Range");
                req.setValue(tag, "If-Range");
                logger().info("Resuming " + path + " from byte " + std::to_string(size) + " (attempt " +
                              std::to_string(n) + ")");
                resumeOffset = size;
            } else {
                try {
                    validateDownloadedArtifact(partial, nullptr, path, expectedSize);
                    std::error_code ec;
                    fs::remove(validator, ec);
                    return partial;
                } catch (const DownloadError&) {
                    clearPartialDownload(partial);
                }
            }
        }
        auto onResponse = [&](const HttpResponse& response) {
            if (response.statusCode == 206 || response.statusCode < 200 || response.statusCode > 299) return;
            if (auto v = resumeValidator(response)) {
                writeTextAtomically(validator, *v);
            } else {
                std::error_code ec;
                fs::remove(validator, ec);
            }
        };
        HttpResponse response;
        try {
            response = streamDownload(req, partial, resumeOffset, path, config.minStallBytes, config.stallWindow,
                                      configuration, onProgress, onResponse, stop, expectedSize);
        } catch (const DownloadError& e) {
            // A body longer than the file: nothing of it is kept.
            if (e.errorCase() == DownloadError::Case::invalidArtifact) clearPartialDownload(partial);
            throw;
        }
        const int status = response.statusCode;
        if (status == 429 || status == 503)
            throwRateLimited(response, "Rate limited while downloading " + path + " (HTTP " + std::to_string(status) + ")");
        if (status == 416) {
            clearPartialDownload(partial);
            throw DownloadError::invalidArtifact(path, "server rejected resume range (416)");
        }
        if (status < 200 || status > 299)
            throw DownloadError::downloadFailed(path, std::make_exception_ptr(DomainError::http(status)));
        try {
            validateDownloadedArtifact(partial, &response, path, expectedSize);
        } catch (...) {
            clearPartialDownload(partial);
            throw;
        }
        std::error_code ec;
        fs::remove(validator, ec);
        return partial;
    };
    return RetryPolicy::withRetry<fs::path>(path, maxAttempts, minBackoff, logger(), attempt, *clock, stop,
                                            config.maxRetryTime);
}

HttpResponse FileDownloader::streamDownload(const HttpRequest& request, const fs::path& to, std::int64_t resumeOffset,
                                            const std::string& path, std::int64_t minStallBytes, double stallWindow,
                                            const std::optional<SessionConfiguration>& configuration,
                                            ByteProgress onProgress, std::function<void(const HttpResponse&)> onResponse,
                                            std::stop_token stop, std::int64_t listedSize) {
    const auto session = sessionFor(configuration);
    auto delegate = std::make_shared<StreamingDownloadDelegate>(to, resumeOffset, path, minStallBytes, stallWindow,
                                                                std::move(onProgress), std::move(onResponse),
                                                                session->configuration().effectiveClock());
    delegate->limitSize(listedSize);
    TransferControl task;
    std::stop_callback onStop(stop, [&] { delegate->cancel(); });
    if (!delegate->attach(&task)) throw platform::Cancelled();
    TransferHandlers handlers;
    handlers.onResponse = [&](const HttpResponse& r) { return delegate->didReceiveResponse(r); };
    handlers.onData = [&](const char* d, std::size_t n) { return delegate->didReceiveData(d, n); };
    const TransferResult result = session->stream(request, handlers, &task);
    session->finishTasksAndInvalidate();
    return delegate->didComplete(result);
}

std::string FileDownloader::fetchData(const std::string& url, const std::string& description, int maxAttempts,
                                      double minBackoff, const std::optional<SessionConfiguration>& configuration,
                                      std::stop_token stop) {
    const std::string operation = "fetchFile(" + description + ")";
    if (HFClient::offlineMode()) throw DownloadError::networkDisabled(operation);
    const HttpRequest request = hubRequest(url, 1800);
    const auto session = configuration ? std::make_shared<HttpSession>(*configuration) : HFClient::session();
    const auto clock = session->configuration().effectiveClock();
    std::function<std::string(int)> attempt = [&](int) -> std::string {
        if (HFClient::offlineMode()) throw DownloadError::networkDisabled(operation);
        auto [body, response] = session->data(request, stop);
        if (!response.isHTTP) throw DownloadError::invalidResponse();
        const int status = response.statusCode;
        if (status == 429 || status == 503)
            throwRateLimited(response, "Rate limited while fetching " + description + " (HTTP " + std::to_string(status) + ")");
        if (status < 200 || status > 299)
            throw DownloadError::downloadFailed(description, std::make_exception_ptr(DomainError::http(status)));
        if (auto type = response.value("Content-Type")) {
            const std::string lowered = lowerASCII(*type);
            if (lowered.find("text/html") != std::string::npos)
                throw DownloadError::invalidArtifact(description, "server returned Content-Type: " + lowered);
        }
        if (body.empty()) throw DownloadError::invalidArtifact(description, "empty file");
        if (HFClient::looksLikeHTML(body))
            throw DownloadError::invalidArtifact(description, "response body begins with HTML markup");
        return body;
    };
    return RetryPolicy::withRetry<std::string>(description, maxAttempts, minBackoff, logger(), attempt, *clock, stop);
}

void FileDownloader::validateDownloadedArtifact(const fs::path& file, const HttpResponse* response,
                                                const std::string& path, std::int64_t expectedSize) {
    if (response) {
        if (auto type = response->value("Content-Type")) {
            const std::string lowered = lowerASCII(*type);
            if (lowered.find("text/html") != std::string::npos)
                throw DownloadError::invalidArtifact(path, "server returned Content-Type: " + lowered);
        }
    }
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size == 0) throw DownloadError::invalidArtifact(path, "empty file");
    if (std::ifstream in{file, std::ios::binary}) {
        std::string head(512, '\0');
        in.read(head.data(), 512);
        head.resize(static_cast<std::size_t>(in.gcount()));
        if (HFClient::looksLikeHTML(head))
            throw DownloadError::invalidArtifact(path, "response body begins with HTML markup");
    }
    if (expectedSize >= 1 && static_cast<std::int64_t>(size) != expectedSize)
        throw DownloadError::invalidArtifact(path, "size mismatch (expected " + std::to_string(expectedSize) +
                                                       " bytes, got " + std::to_string(size) + ")");
}

std::optional<std::string> FileDownloader::resumeValidator(const HttpResponse& response) {
    if (auto tag = response.value("ETag"); tag && tag->rfind("W/", 0) != 0) return tag;
    if (auto modified = response.value("Last-Modified")) return modified;
    return std::nullopt;
}

std::int64_t FileDownloader::fileSize(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

void FileDownloader::clearPartialDownload(const fs::path& partial) {
    std::error_code ec;
    fs::remove(partial, ec);
    fs::remove(validatorFile(partial), ec);
}

}  // namespace ostrel
