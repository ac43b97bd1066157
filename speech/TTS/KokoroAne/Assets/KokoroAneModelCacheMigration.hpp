#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "speech/Repo.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"

namespace ostrel {

// Which cached stage bundles predate the flexible-shape metadata.
namespace KokoroAneModelCompatibility {
// "[FlexibleShapeInformation =" as bytes.
const std::string& flexibleShapeAttribute();
// The program file "model.mil" of a bundle is readable and carries the attribute.
bool isCurrent(const std::filesystem::path& bundle);
// The names whose bundle folder exists but is not current, in ascending order.
std::vector<std::string> existingBundlesRequiringMigration(const std::filesystem::path& repoDirectory,
                                                           const std::set<std::string>& modelNames);
// The backup name of a bundle set aside during a migration.
std::string backupName(const std::string& bundleName);
}  // namespace KokoroAneModelCompatibility

// Replaces stale stage bundles of a variant's folder: sets them aside, downloads fresh ones,
// checks them, then drops the backups; puts the old ones back on any failure, and finishes or
// undoes a migration that a crash cut short. Repairs of one folder never overlap: a second
// one waits for the first to end (and then finds nothing to do), so its recovery step cannot
// restore backups under the first one's download.
class KokoroAneModelCacheMigrationCoordinator {
public:
    static KokoroAneModelCacheMigrationCoordinator& shared();
    KokoroAneModelCacheMigrationCoordinator() = default;

    void repairIfNeeded(Repo repo, const std::filesystem::path& modelsDirectory,
                        const std::filesystem::path& repoDirectory, DownloadProgressHandler progressHandler = {});

    // Repairs of this folder running or waiting for it now.
    int repairsInProgress(const std::filesystem::path& repoDirectory) const;

private:
    struct FolderLock {
        std::mutex mutex;
        int entered = 0;
    };
    std::shared_ptr<FolderLock> lockFor(const std::filesystem::path& repoDirectory);
    void repairLocked(Repo repo, const std::filesystem::path& modelsDirectory, const std::filesystem::path& repoDirectory,
                      const DownloadProgressHandler& progressHandler);
    void recoverInterruptedMigration(const std::filesystem::path& repoDirectory, const std::set<std::string>& modelNames);
    void rollback(const std::vector<std::string>& names, const std::filesystem::path& repoDirectory) noexcept;

    AppLogger logger_{"KokoroAneModelCacheMigration"};
    mutable std::mutex locksMutex_;
    std::map<std::string, std::shared_ptr<FolderLock>> locks_;
};

}  // namespace ostrel
