#pragma once

#include "speech/ModelNames.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/HFTreeLister.hpp"
#include "speech/Shared/Download/Http.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel {

// Brings model-hub repositories into the local model cache and loads their models, with
// one purge-and-re-download recovery for a model that fails to load.
class ModelHub {
public:
    using SkipPredicate = std::function<bool(const std::string& path)>;

    // The process-wide offline switch (the hub client's flag under a second name).
    static bool offlineMode();
    static void setOfflineMode(bool offline);

    // Whole-repository download into `to`/folderName: lists the required files and
    // transfers the missing ones, one at a time.
    static void download(Repo repo, const std::filesystem::path& to, const std::optional<std::string>& variant = {},
                         const NameSet& additionalModelNames = {}, const DownloadConfig& config = {},
                         DownloadProgressHandler progressHandler = {},
                         const std::optional<SessionConfiguration>& configuration = std::nullopt,
                         std::stop_token stop = {});

    // Everything below one folder of the repository into `to` (full repository paths),
    // with up to config.maxConcurrentFiles transfers at once.
    static void download(Repo repo, const std::string& subdirectory, const std::filesystem::path& to,
                         const DownloadConfig& config, DownloadProgressHandler progressHandler = {},
                         SkipPredicate shouldSkip = {},
                         const std::optional<SessionConfiguration>& configuration = std::nullopt,
                         std::stop_token stop = {});

    static HFTreeLister::Include repoIncludeRule(const std::optional<std::string>& subPath,
                                                 const std::vector<std::string>& patterns);

    static std::string fetchFile(const std::string& url, const std::string& description, int maxAttempts = 4,
                                 double minBackoff = 1.0);
    static std::pair<std::string, HttpResponse> fetchWithAuth(const std::string& url);
    static std::shared_ptr<HttpSession> session();

    // Makes the files present, then runs the caller's load; a load failure that is the
    // model's fault purges the repository folder, downloads again and loads once more.
    template <class T>
    static T loadWithRecovery(Repo repo, const std::filesystem::path& directory, const NameSet& requiredFiles,
                              const std::optional<std::string>& variant, const DownloadConfig& config,
                              DownloadProgressHandler progressHandler, const std::function<T()>& load) {
        std::optional<T> result;
        loadWithRecoveryErased(repo, directory, requiredFiles, variant, config, std::move(progressHandler),
                               [&] { result.emplace(load()); });
        return std::move(*result);
    }

    // Loads compiled models of one repository by folder name, with the same recovery.
    // `loader` loads one folder; the default model loader when empty.
    static std::map<std::string, LoadedModel> loadModels(Repo repo, const std::vector<std::string>& modelNames,
                                                         const std::filesystem::path& directory,
                                                         ComputeUnits computeUnits,
                                                         const std::optional<std::string>& variant = {},
                                                         const DownloadConfig& config = {},
                                                         DownloadProgressHandler progressHandler = {},
                                                         ModelLoadFunction loader = {});
    static std::map<std::string, LoadedModel> loadModelsOnce(Repo repo, const std::vector<std::string>& modelNames,
                                                             const std::filesystem::path& directory,
                                                             ComputeUnits computeUnits,
                                                             const std::optional<std::string>& variant,
                                                             const DownloadConfig& config,
                                                             DownloadProgressHandler progressHandler,
                                                             ModelLoadFunction loader = {});

    // The recovery of a cached repository: downloads a complete fresh copy beside
    // `directory`/folderName and only then swaps in, entry by entry, what the repository
    // publishes. Files the repository does not publish stay; a failed download changes nothing.
    static void replaceFromHub(Repo repo, const std::filesystem::path& directory,
                               const std::optional<std::string>& variant = {}, const NameSet& additionalModelNames = {},
                               const DownloadConfig& config = {}, DownloadProgressHandler progressHandler = {});
    // The same for the named entries only (relative to the repository folder): the other
    // files are linked into the fresh copy, so only these are fetched and swapped in, and
    // only once each of them is complete.
    static void replaceFromHubOnly(Repo repo, const std::filesystem::path& directory,
                                   const std::optional<NameSet>& entries, const std::optional<std::string>& variant = {},
                                   const NameSet& additionalModelNames = {}, const DownloadConfig& config = {},
                                   DownloadProgressHandler progressHandler = {});

    static void logLoadFailureSizeDiagnosis(Repo repo, const std::filesystem::path& directory,
                                            const NameSet& requiredFiles);
    static void clearCache(Repo repo, const std::filesystem::path& directory);
    static void clearAllCaches();

    // The loader used when a caller gives none: platform::ml::Model::load unless replaced.
    static ModelLoadFunction defaultModelLoader();
    static void setDefaultModelLoader(ModelLoadFunction loader);

private:
    static void loadWithRecoveryErased(Repo repo, const std::filesystem::path& directory, const NameSet& requiredFiles,
                                       const std::optional<std::string>& variant, const DownloadConfig& config,
                                       DownloadProgressHandler progressHandler, const std::function<void()>& load);
};

}  // namespace ostrel
