#include "speech/Shared/Download/ModelHub.hpp"

#include "platform/Paths.hpp"
#include "platform/ml/Model.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/RetryPolicy.hpp"
#include "speech/Shared/SystemInfo.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger l("DownloadUtils");
    return l;
}

std::mutex loaderMutex;
ModelLoadFunction& loaderStorage() {
    static ModelLoadFunction loader;
    return loader;
}

void logHostOnce() {
    SystemInfoReporter::shared().logOnce([](const std::string& line) { logger().info(line); });
}

std::string bracketed(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
}

// Failures that say nothing about the files in the cache: the network, a full or
// read-only disk, missing permissions, exhausted resources.
bool isModelFault(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError&) {
        return false;
    } catch (const RetryPolicy::RetryAfterHint&) {
        return false;
    } catch (const DomainError& e) {
        return e.domain() != DomainError::urlDomain && e.domain() != DomainError::httpDomain;
    } catch (const std::system_error& e) {
        const int code = e.code().value();
        return !(code == ENOSPC || code == EDQUOT || code == EROFS || code == EACCES || code == EPERM ||
                 code == EMFILE || code == ENFILE || code == ENOMEM);
    } catch (...) {
        return true;
    }
}

enum class Verdict { fail, purgeAndRetry };

// Classification of a first failure. A failure of the presence step (download, folder
// creation) never purges: a rate limit, a 404 or a full disk is not the model's fault.
Verdict classify(const std::exception_ptr& error, bool duringLoad) {
    const std::string description = describeError(error);
    if (HFClient::offlineMode()) {
        logger().warning("Offline mode: load failed and re-download blocked. " + description);
        return Verdict::fail;
    }
    if (RetryPolicy::isCancellation(error)) {
        logger().info("Load cancelled; preserving model cache. " + description);
        return Verdict::fail;
    }
    if (!RetryPolicy::isRetryable(error)) {
        if (duringLoad && isModelFault(error)) return Verdict::purgeAndRetry;
        logger().warning("Load failed for a reason other than the model files; preserving model cache. " + description);
        return Verdict::fail;
    }
    logger().warning("Load failed with transient network error; preserving model cache for resume. " + description);
    return Verdict::fail;
}

void presenceStep(Repo repo, const fs::path& directory, const NameSet& requiredFiles,
                  const std::optional<std::string>& variant, const DownloadConfig& config,
                  const DownloadProgressHandler& handler) {
    const fs::path repoFolder = directory / repo::folderName(repo);
    const NameSet catalogue = ModelNames::getRequiredModelNames(repo, variant);
    NameSet extra;
    for (const auto& n : requiredFiles)
        if (!catalogue.count(n)) extra.insert(n);
    const auto incomplete = ModelCache::incompleteFiles(repoFolder, requiredFiles);
    if (incomplete.empty()) {
        logger().info("Found " + repo::folderName(repo) + " locally, no download needed");
        return;
    }
    if (HFClient::offlineMode()) {
        logger().error("Offline mode: required models missing or incomplete at " + repoFolder.string() + ": " +
                       bracketed(incomplete));
        throw DownloadError::modelMissing(repo::folderName(repo), incomplete);
    }
    logger().info("Models missing or incomplete in cache at " + repoFolder.string() + ": " + bracketed(incomplete));
    ModelHub::download(repo, directory, variant, extra, config, handler);
}

// The recovery's fresh copy: the catalogue's files plus the caller's extra names, swapped
// in only once all of them are downloaded. A failed download changes nothing in the cache.
void replaceWhole(Repo repo, const fs::path& directory, const NameSet& names,
                  const std::optional<std::string>& variant, const DownloadConfig& config,
                  const DownloadProgressHandler& handler) {
    const NameSet catalogue = ModelNames::getRequiredModelNames(repo, variant);
    NameSet extra;
    for (const auto& n : names)
        if (!catalogue.count(n)) extra.insert(n);
    ModelHub::replaceFromHub(repo, directory, variant, extra, config, handler);
}

// The recovery's fresh copy, when the first load failed on the cached files. A download that
// fails for a reason of its own (no network, a full disk) leaves the first failure the one to
// report: it names the model and the file that cannot be loaded, where the download's would
// only say that a server cannot be reached.
void replaceOrReportFirst(Repo repo, const fs::path& directory, const NameSet& names,
                          const std::optional<std::string>& variant, const DownloadConfig& config,
                          const DownloadProgressHandler& handler, const std::exception_ptr& first) {
    try {
        replaceWhole(repo, directory, names, variant, config, handler);
    } catch (...) {
        const auto failure = std::current_exception();
        if (RetryPolicy::isCancellation(failure)) throw;
        logger().warning("Re-download failed: " + describeError(failure));
        std::rethrow_exception(first);
    }
}

}  // namespace

ModelLoadFunction ModelHub::defaultModelLoader() {
    std::lock_guard lock(loaderMutex);
    if (loaderStorage()) return loaderStorage();
    return [](const fs::path& folder, const ModelConfiguration& configuration) -> LoadedModel {
        return platform::ml::Model::load(folder, configuration);
    };
}

void ModelHub::setDefaultModelLoader(ModelLoadFunction loader) {
    std::lock_guard lock(loaderMutex);
    loaderStorage() = std::move(loader);
}

void ModelHub::loadWithRecoveryErased(Repo repo, const fs::path& directory, const NameSet& requiredFiles,
                                      const std::optional<std::string>& variant, const DownloadConfig& config,
                                      DownloadProgressHandler progressHandler, const std::function<void()>& load) {
    logHostOnce();
    const auto& handler = progressHandler;
    presenceStep(repo, directory, requiredFiles, variant, config, handler);
    std::exception_ptr first;
    try {
        load();
        return;
    } catch (...) {
        first = std::current_exception();
    }
    if (classify(first, true) == Verdict::fail) std::rethrow_exception(first);
    logger().warning("First load failed: " + describeError(first));
    logger().info("Re-downloading beside the cache and replacing its published files\u2026");
    replaceOrReportFirst(repo, directory, requiredFiles, variant, config, handler, first);
    presenceStep(repo, directory, requiredFiles, variant, config, handler);
    try {
        load();
    } catch (...) {
        const auto second = std::current_exception();
        if (!RetryPolicy::isCancellation(second)) logLoadFailureSizeDiagnosis(repo, directory, requiredFiles);
        throw;
    }
}

namespace {

// One attempt of loadModels; `duringLoad` tells, on failure, whether the load itself failed
// (rather than the presence step before it).
std::map<std::string, LoadedModel> loadOnce(Repo repo, const std::vector<std::string>& modelNames,
                                            const fs::path& directory, ComputeUnits computeUnits,
                                            const std::optional<std::string>& variant, const DownloadConfig& config,
                                            const DownloadProgressHandler& handler, ModelLoadFunction loader,
                                            bool& duringLoad) {
    duringLoad = false;
    logHostOnce();
    if (!loader) loader = ModelHub::defaultModelLoader();
    const std::string folderName = repo::folderName(repo);
    const fs::path repoFolder = directory / folderName;
    const NameSet required = ModelNames::getRequiredModelNames(repo, variant);
    NameSet extra, lookFor = required;
    for (const auto& n : modelNames)
        if (!required.count(n)) extra.insert(n), lookFor.insert(n);
    const auto missing = ModelCache::missingModels(repoFolder, lookFor);
    if (missing.empty()) {
        logger().info("Found " + folderName + " locally, no download needed");
        if (handler) handler({0.5, DownloadPhase::downloading(0, 0)});
    } else if (HFClient::offlineMode()) {
        logger().error("Offline mode: required models missing at " + repoFolder.string() + ": " + bracketed(missing));
        throw DownloadError::modelMissing(folderName, missing);
    } else {
        logger().info("Models not found in cache at " + repoFolder.string());
        ModelHub::download(repo, directory, variant, extra, config, handler);
    }
    // From here on every failure is the load's own.
    duringLoad = true;
    {
        ModelConfiguration configuration = MLModelConfigurationUtils::defaultConfiguration(computeUnits);
        configuration.threadCount = config.modelThreads;
        configuration.spinWhilePredicting = config.modelThreadsSpin;
        configuration.singleRowProducts = config.modelSingleRows;
        configuration.rowKernelTeam = config.modelRowTeam;
        std::map<std::string, LoadedModel> models;
        const std::size_t n = modelNames.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& name = modelNames[i];
            const fs::path folder = repoFolder / name;
            ModelCache::validateCompiledModelLayout(folder, name);
            if (handler)
                handler({0.5 + 0.5 * static_cast<double>(i) / static_cast<double>(n), DownloadPhase::compiling(name)});
            const auto started = std::chrono::steady_clock::now();
            LoadedModel model = loader(folder, configuration);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            models[name] = std::move(model);
            char elapsed[32];
            std::snprintf(elapsed, sizeof elapsed, "%.2f", ms);
            logger().info("Compiled model " + name + " in " + elapsed + " ms :: " + SystemInfo::summary());
        }
        if (handler) handler({1.0, DownloadPhase::compiling("")});
        duringLoad = false;
        return models;
    }
}

}  // namespace

std::map<std::string, LoadedModel> ModelHub::loadModelsOnce(Repo repo, const std::vector<std::string>& modelNames,
                                                            const fs::path& directory, ComputeUnits computeUnits,
                                                            const std::optional<std::string>& variant,
                                                            const DownloadConfig& config,
                                                            DownloadProgressHandler handler, ModelLoadFunction loader) {
    bool duringLoad = false;
    return loadOnce(repo, modelNames, directory, computeUnits, variant, config, handler, std::move(loader), duringLoad);
}

std::map<std::string, LoadedModel> ModelHub::loadModels(Repo repo, const std::vector<std::string>& modelNames,
                                                        const fs::path& directory, ComputeUnits computeUnits,
                                                        const std::optional<std::string>& variant,
                                                        const DownloadConfig& config,
                                                        DownloadProgressHandler progressHandler,
                                                        ModelLoadFunction loader) {
    logHostOnce();
    const auto& handler = progressHandler;
    // Runs one attempt; tells whether a failure came from the load itself.
    auto attempt = [&](bool& duringLoad) {
        return loadOnce(repo, modelNames, directory, computeUnits, variant, config, handler, loader, duringLoad);
    };
    bool duringLoad = false;
    std::exception_ptr first;
    try {
        return attempt(duringLoad);
    } catch (...) {
        first = std::current_exception();
    }
    if (classify(first, duringLoad) == Verdict::fail) std::rethrow_exception(first);
    logger().warning("First load failed: " + describeError(first));
    logger().info("Re-downloading beside the cache and replacing its published files\u2026");
    {
        NameSet names(modelNames.begin(), modelNames.end());
        replaceOrReportFirst(repo, directory, names, variant, config, handler, first);
    }
    try {
        return attempt(duringLoad);
    } catch (...) {
        const auto second = std::current_exception();
        if (!RetryPolicy::isCancellation(second)) {
            NameSet names = ModelNames::getRequiredModelNames(repo, variant);
            names.insert(modelNames.begin(), modelNames.end());
            logLoadFailureSizeDiagnosis(repo, directory, names);
        }
        throw;
    }
}

void ModelHub::logLoadFailureSizeDiagnosis(Repo repo, const fs::path& directory, const NameSet& requiredFiles) {
    if (HFClient::offlineMode()) return;
    const std::string folderName = repo::folderName(repo);
    const fs::path repoFolder = directory / folderName;
    const auto subPath = repo::subPath(repo);
    std::vector<std::string> wanted;
    for (const auto& n : requiredFiles) wanted.push_back(subPath ? *subPath + "/" + n : n);
    std::vector<RemoteFile> listed;
    try {
        listed = HFTreeLister::listTree(
            repo::remotePath(repo), subPath.value_or(""),
            [&](const std::string& p, bool isFolder) {
                for (const auto& w : wanted) {
                    if (p == w || p.rfind(w + "/", 0) == 0) return true;
                    if (isFolder && w.rfind(p + "/", 0) == 0) return true;
                }
                return false;
            },
            HFTreeLister::fetch(HFClient::session()));
    } catch (const std::exception& e) {
        logger().warning(std::string("Load-failure size diagnosis unavailable: ") + e.what());
        return;
    }
    const auto undersized = ModelCache::undersizedFiles(listed, repoFolder, subPath);
    if (!undersized.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < undersized.size(); ++i) joined += (i ? ", " : "") + undersized[i];
        logger().error("Load still failing and " + std::to_string(undersized.size()) + " " + folderName +
                       " file(s) are smaller than their published HuggingFace size \u2014 the cache is truncated; clear "
                       "it (ModelHub.clearCache) and re-download: " +
                       joined);
    } else {
        logger().error("Load still failing but all " + std::to_string(listed.size()) + " required " + folderName +
                       " files match their published HuggingFace sizes \u2014 the download is intact and re-downloading "
                       "cannot fix this. The model likely cannot run on this hardware/OS; try a different precision or "
                       "variant.");
    }
}

void ModelHub::clearCache(Repo repo, const fs::path& directory) {
    const fs::path folder = directory / repo::folderName(repo);
    if (!ModelCache::isStrictlyInside(folder, directory)) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

void ModelHub::clearAllCaches() {
    std::error_code ec;
    fs::remove_all(platform::dataHome() / "Ostrel" / "Models", ec);
    fs::remove_all(platform::homeDirectory() / ".cache" / "ostrel", ec);
    logger().info("All model caches cleared");
}

}  // namespace ostrel
