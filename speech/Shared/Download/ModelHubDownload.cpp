#include "speech/Shared/Download/ModelHub.hpp"

#include "speech/ModelRegistry.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/FileDownloader.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/Shared/Download/ModelCache.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger l("DownloadUtils");
    return l;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// The folders a download had to make, so that a failed one leaves none of them behind empty.
class MadeFolders {
public:
    void make(const fs::path& folder, const std::function<void()>& create) {
        std::vector<fs::path> missing;
        std::error_code ec;
        for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        create();
        made_.insert(made_.end(), missing.begin(), missing.end());
    }
    // Deepest first: a folder goes only when nothing was left in it.
    void removeEmpty() const {
        std::vector<fs::path> order = made_;
        std::sort(order.begin(), order.end(), [](const fs::path& a, const fs::path& b) {
            return a.string().size() > b.string().size();
        });
        std::error_code ec;
        for (const auto& p : order)
            if (fs::is_directory(p, ec) && fs::is_empty(p, ec)) fs::remove(p, ec);
    }

private:
    std::vector<fs::path> made_;
};

// The local place of a listed file, or a refusal when the hub's path would leave the
// folder it belongs in.
fs::path destinationFor(const fs::path& root, const std::string& relative, const std::string& listedPath) {
    if (auto p = ModelCache::containedPath(root, relative)) return *p;
    // A sound path refused only for a symbolic link on the local side is the folder's fault, not the hub's.
    fs::path reached = root;
    for (const auto& segment : fs::path(relative)) {
        if (segment.empty() || segment == "." || segment == "..") break;
        reached /= segment;
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(reached, ec))) continue;
        const std::string why = "the model folder holds a symbolic link at " + reached.string() +
                                "; no file is written through one. Remove it and try again.";
        logger().error("Refusing to download " + listedPath + ": " + why);
        throw DownloadError::downloadFailed(listedPath, std::make_exception_ptr(platform::Error(why)));
    }
    logger().error("Refusing listed path outside the repository folder: " + listedPath);
    throw DownloadError::invalidResponse();
}

}  // namespace

namespace {
void downloadInto(Repo repo, const fs::path& to, const fs::path& repoFolder, const std::optional<std::string>& variant,
                  const NameSet& additionalModelNames, const DownloadConfig& config,
                  const DownloadProgressHandler& handler, const std::shared_ptr<HttpSession>& session,
                  const std::optional<SessionConfiguration>& configuration, std::stop_token stop, MadeFolders& made);
}  // namespace

bool ModelHub::offlineMode() { return HFClient::offlineMode(); }
void ModelHub::setOfflineMode(bool offline) { HFClient::setOfflineMode(offline); }
std::shared_ptr<HttpSession> ModelHub::session() { return HFClient::session(); }

HFTreeLister::Include ModelHub::repoIncludeRule(const std::optional<std::string>& subPath,
                                                const std::vector<std::string>& patterns) {
    return [subPath, patterns](const std::string& path, bool isFolder) {
        const bool inBundle = endsWith(path, ".mlmodelc") || endsWith(path, ".mlpackage") ||
                              path.find(".mlmodelc/") != std::string::npos ||
                              path.find(".mlpackage/") != std::string::npos;
        auto matches = [&] {
            return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return startsWith(path, p); });
        };
        auto leadsTo = [&] {
            return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return startsWith(p, path + "/"); });
        };
        if (isFolder) {
            if (!subPath) return patterns.empty() || matches() || leadsTo();
            if (inBundle && !patterns.empty())
                return std::any_of(patterns.begin(), patterns.end(),
                                   [&](const auto& p) { return startsWith(path + "/", p); }) ||
                       leadsTo();
            return path == *subPath || startsWith(path, *subPath + "/") || matches() || leadsTo();
        }
        if (!subPath) return patterns.empty() || matches() || endsWith(path, ".json") || endsWith(path, ".txt");
        if (!startsWith(path, *subPath + "/")) return false;
        if (inBundle) return patterns.empty() || matches();
        return patterns.empty() || matches() || endsWith(path, ".json") || endsWith(path, ".model") ||
               endsWith(path, ".bin");
    };
}

void ModelHub::download(Repo repo, const fs::path& to, const std::optional<std::string>& variant,
                        const NameSet& additionalModelNames, const DownloadConfig& config,
                        DownloadProgressHandler progressHandler, const std::optional<SessionConfiguration>& configuration,
                        std::stop_token stop) {
    const std::string folderName = repo::folderName(repo);
    if (HFClient::offlineMode()) throw DownloadError::networkDisabled("download(" + folderName + ")");
    const auto& handler = progressHandler;
    logger().info("Downloading " + folderName + " from HuggingFace...");
    const auto session = configuration ? std::make_shared<HttpSession>(*configuration) : HFClient::session();
    const fs::path repoFolder = to / folderName;
    MadeFolders made;
    try {
        made.make(repoFolder, [&] { fs::create_directories(repoFolder); });
        downloadInto(repo, to, repoFolder, variant, additionalModelNames, config, handler, session, configuration,
                     stop, made);
    } catch (...) {
        made.removeEmpty();
        throw;
    }
}

namespace {

void downloadInto(Repo repo, const fs::path& to, const fs::path& repoFolder, const std::optional<std::string>& variant,
                  const NameSet& additionalModelNames, const DownloadConfig& config,
                  const DownloadProgressHandler& handler, const std::shared_ptr<HttpSession>& session,
                  const std::optional<SessionConfiguration>& configuration, std::stop_token stop, MadeFolders& made) {
    const std::string folderName = repo::folderName(repo);

    const auto subPath = repo::subPath(repo);
    const std::string remotePath = repo::remotePath(repo);
    NameSet required = ModelNames::getRequiredModelNames(repo, variant);
    required.insert(additionalModelNames.begin(), additionalModelNames.end());
    std::vector<std::string> patterns;
    for (const auto& name : required) patterns.push_back(subPath ? *subPath + "/" + name + "/" : name + "/");

    if (handler) handler({0, DownloadPhase::listing()});
    const auto fetch = HFTreeLister::fetch(session);
    auto files = HFTreeLister::listTree(remotePath, subPath.value_or(""), ModelHub::repoIncludeRule(subPath, patterns), fetch);

    if (subPath) {
        std::set<std::string> listedLast;
        for (const auto& f : files) listedLast.insert(lastComponent(f.path));
        std::set<std::string> rootNames;
        for (const auto& name : required)
            if (!endsWith(name, ".mlmodelc") && !endsWith(name, ".mlpackage") && !listedLast.count(lastComponent(name)))
                rootNames.insert(name);
        if (!rootNames.empty()) {
            auto rootFiles = HFTreeLister::listTree(
                remotePath, "",
                [&](const std::string& path, bool isFolder) { return !isFolder && rootNames.count(lastComponent(path)); },
                fetch);
            files.insert(files.end(), rootFiles.begin(), rootFiles.end());
        }
    }

    const int count = static_cast<int>(files.size());
    logger().info("Found " + std::to_string(count) + " files to download");
    std::int64_t totalBytes = 0, bytesDone = 0;
    for (const auto& f : files) totalBytes += std::max<std::int64_t>(0, f.size);
    const ProgressReporter reporter{handler, 0.5};

    for (int i = 0; i < count; ++i) {
        const RemoteFile& file = files[static_cast<std::size_t>(i)];
        std::string relative = file.path;
        if (subPath && startsWith(relative, *subPath + "/")) relative = relative.substr(subPath->size() + 1);
        const fs::path destination = destinationFor(repoFolder, relative, file.path);
        const ByteProgress live = handler ? reporter.liveBytesCallback(bytesDone, totalBytes, i, count) : ByteProgress{};
        if (present(destination)) {
            bytesDone += std::max<std::int64_t>(0, file.size);
            continue;
        }
        made.make(destination.parent_path(), [&] { ModelCache::createDirectoryRobustly(destination.parent_path(), to); });
        if (file.size == 0) {
            FileDownloader::createEmptyFile(destination, file.path);
            continue;
        }
        const std::string url = ModelRegistry::resolveModel(remotePath, percentEncodePath(file.path));
        const HttpRequest request = FileDownloader::hubRequest(url, config.timeout);
        const fs::path done = FileDownloader::download(request, file.path, file.size,
                                                       FileDownloader::partialFile(destination), live, 4, 1.0, config,
                                                       configuration, stop);
        std::error_code ec;
        if (present(destination)) fs::remove_all(destination, ec);
        fs::rename(done, destination);
        bytesDone += std::max<std::int64_t>(0, file.size);
        const int completed = i + 1;
        if (completed % 10 == 0 || i == count - 1)
            logger().info("Downloaded " + std::to_string(completed) + "/" + std::to_string(count) + " files");
        reporter.reportDownload(completed, count, bytesDone, totalBytes);
    }
    ModelCache::verifyModelsPresent(repoFolder, required);
    logger().info("Downloaded all required models for " + folderName);
}

}  // namespace

void ModelHub::download(Repo repo, const std::string& subdirectory, const fs::path& to, const DownloadConfig& config,
                        DownloadProgressHandler progressHandler, SkipPredicate shouldSkip,
                        const std::optional<SessionConfiguration>& configuration, std::stop_token stop) {
    const std::string folderName = repo::folderName(repo);
    if (HFClient::offlineMode())
        throw DownloadError::networkDisabled("download(" + folderName + "/" + subdirectory + ")");
    const auto& handler = progressHandler;
    const auto session = configuration ? std::make_shared<HttpSession>(*configuration) : HFClient::session();
    if (handler) handler({0, DownloadPhase::listing()});
    const auto files = HFTreeLister::listTree(
        repo::remotePath(repo), subdirectory,
        [&](const std::string& path, bool) { return !shouldSkip || !shouldSkip(path); }, HFTreeLister::fetch(session));
    const int count = static_cast<int>(files.size());
    logger().info("Found " + std::to_string(count) + " files in " + subdirectory);
    std::int64_t totalBytes = 0;
    for (const auto& f : files) totalBytes += std::max<std::int64_t>(0, f.size);
    ProgressReporter{handler, 1.0}.reportDownload(0, count, 0, totalBytes);
    ConcurrentProgress aggregate(ProgressReporter{handler, 1.0}, totalBytes, count);

    // Every destination is checked before any transfer starts.
    std::vector<fs::path> destinations;
    for (const auto& f : files) destinations.push_back(destinationFor(to, f.path, f.path));

    const int workers = std::min(count, std::max(1, config.maxConcurrentFiles));
    std::stop_source children;
    std::stop_callback forward(stop, [&] { children.request_stop(); });
    std::atomic<int> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    std::atomic<int> doneCount{0};
    auto work = [&] {
        for (;;) {
            if (children.stop_requested()) return;
            const int i = next.fetch_add(1);
            if (i >= count) return;
            const RemoteFile& file = files[static_cast<std::size_t>(i)];
            try {
                const ByteProgress live =
                    (file.size > 0 && handler) ? aggregate.liveBytesCallback(i) : ByteProgress{};
                const auto outcome = FileDownloader::ensure(file, repo::remotePath(repo), destinations[static_cast<std::size_t>(i)],
                                                            false, config, configuration, live, children.get_token());
                aggregate.fileCompleted(i, file.size);
                const int completed = ++doneCount;
                if (outcome != FileDownloader::Outcome::alreadyPresent && (completed % 5 == 0 || completed == count))
                    logger().info("Downloaded " + std::to_string(completed) + "/" + std::to_string(count) + " " +
                                  subdirectory + " files");
            } catch (...) {
                {
                    std::lock_guard lock(failureMutex);
                    if (!failure) failure = std::current_exception();
                }
                children.request_stop();
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    if (stop.stop_requested()) throw platform::Cancelled();
    logger().info("Downloaded " + subdirectory + " from " + folderName);
}

std::string ModelHub::fetchFile(const std::string& url, const std::string& description, int maxAttempts,
                                double minBackoff) {
    return FileDownloader::fetchData(url, description, maxAttempts, minBackoff);
}

std::pair<std::string, HttpResponse> ModelHub::fetchWithAuth(const std::string& url) {
    if (HFClient::offlineMode()) throw DownloadError::networkDisabled("fetchWithAuth(" + url + ")");
    return HFClient::session()->data(FileDownloader::hubRequest(url, 1800));
}

}  // namespace ostrel
