#include "speech/TTS/KokoroAne/Assets/KokoroAneModelCacheMigration.hpp"

#include <fstream>
#include <sstream>

#include "speech/ModelNames.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"

namespace fs = std::filesystem;

namespace ostrel {

namespace KokoroAneModelCompatibility {

const std::string& flexibleShapeAttribute() {
    static const std::string bytes = "[FlexibleShapeInformation =";
    return bytes;
}

bool isCurrent(const fs::path& bundle) {
    std::ifstream in(bundle / "model.mil", std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    // The copy fails when nothing could be read: an empty or unreadable program file is stale.
    if (!(buffer << in.rdbuf())) return false;
    return buffer.str().find(flexibleShapeAttribute()) != std::string::npos;
}

std::vector<std::string> existingBundlesRequiringMigration(const fs::path& repoDirectory,
                                                           const std::set<std::string>& modelNames) {
    std::vector<std::string> stale;
    for (const auto& name : modelNames) {  // a std::set walks in ascending order
        std::error_code ec;
        const fs::path bundle = repoDirectory / name;
        if (!fs::exists(bundle, ec)) continue;
        if (!isCurrent(bundle)) stale.push_back(name);
    }
    return stale;
}

std::string backupName(const std::string& bundleName) { return bundleName + ".pre-flexible-shape-migration"; }

}  // namespace KokoroAneModelCompatibility

namespace {
std::set<std::string> stageBundles() {
    const auto& names = ModelNames::KokoroAne::requiredCoreMLModels();
    return {names.begin(), names.end()};
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}
}  // namespace

KokoroAneModelCacheMigrationCoordinator& KokoroAneModelCacheMigrationCoordinator::shared() {
    static KokoroAneModelCacheMigrationCoordinator coordinator;
    return coordinator;
}

std::shared_ptr<KokoroAneModelCacheMigrationCoordinator::FolderLock> KokoroAneModelCacheMigrationCoordinator::lockFor(
    const fs::path& repoDirectory) {
    const std::string key = repoDirectory.lexically_normal().string();
    std::lock_guard guard(locksMutex_);
    auto& lock = locks_[key];
    if (!lock) lock = std::make_shared<FolderLock>();
    ++lock->entered;
    return lock;
}

int KokoroAneModelCacheMigrationCoordinator::repairsInProgress(const fs::path& repoDirectory) const {
    std::lock_guard guard(locksMutex_);
    const auto it = locks_.find(repoDirectory.lexically_normal().string());
    return it == locks_.end() ? 0 : it->second->entered;
}

void KokoroAneModelCacheMigrationCoordinator::repairIfNeeded(Repo repo, const fs::path& modelsDirectory,
                                                            const fs::path& repoDirectory,
                                                            DownloadProgressHandler progressHandler) {
    const auto lock = lockFor(repoDirectory);
    struct Leave {
        KokoroAneModelCacheMigrationCoordinator& self;
        FolderLock& lock;
        ~Leave() {
            std::lock_guard guard(self.locksMutex_);
            --lock.entered;
        }
    } leave{*this, *lock};
    // Held for the whole repair, download included: one repair of a folder at a time.
    std::lock_guard folder(lock->mutex);
    repairLocked(repo, modelsDirectory, repoDirectory, progressHandler);
}

void KokoroAneModelCacheMigrationCoordinator::repairLocked(Repo repo, const fs::path& modelsDirectory,
                                                          const fs::path& repoDirectory,
                                                          const DownloadProgressHandler& progressHandler) {
    const auto names = stageBundles();
    recoverInterruptedMigration(repoDirectory, names);
    const auto stale = KokoroAneModelCompatibility::existingBundlesRequiringMigration(repoDirectory, names);
    if (stale.empty()) return;
    logger_.warning("Replacing legacy Kokoro ANE bundles without OS 27 flexible-shape metadata: " + joined(stale));

    std::vector<std::string> moved;
    for (const auto& name : stale) {
        try {
            fs::rename(repoDirectory / name, repoDirectory / KokoroAneModelCompatibility::backupName(name));
        } catch (...) {
            rollback(moved, repoDirectory);
            throw;
        }
        moved.push_back(name);
    }

    try {
        ModelHub::download(repo, modelsDirectory, std::nullopt, {}, DownloadConfig{}, progressHandler);
    } catch (...) {
        rollback(moved, repoDirectory);
        throw;
    }

    std::vector<std::string> failed;
    for (const auto& name : moved)
        if (!KokoroAneModelCompatibility::isCurrent(repoDirectory / name)) failed.push_back(name);
    if (!failed.empty()) {
        auto error =
            KokoroAneError::downloadFailed("Replacement bundles still lack FlexibleShapeInformation: " + joined(failed));
        rollback(moved, repoDirectory);
        throw error;
    }

    for (const auto& name : moved) {
        const fs::path backup = repoDirectory / KokoroAneModelCompatibility::backupName(name);
        std::error_code ec;
        fs::remove_all(backup, ec);
        if (ec)
            logger_.warning("Could not remove Kokoro ANE migration backup at " + backup.string() + ": " + ec.message());
    }
    logger_.info("Kokoro ANE flexible-shape cache migration completed");
}

void KokoroAneModelCacheMigrationCoordinator::recoverInterruptedMigration(const fs::path& repoDirectory,
                                                                         const std::set<std::string>& modelNames) {
    for (const auto& name : modelNames) {
        const fs::path backup = repoDirectory / KokoroAneModelCompatibility::backupName(name);
        std::error_code ec;
        if (!fs::exists(backup, ec)) continue;
        const fs::path bundle = repoDirectory / name;
        if (KokoroAneModelCompatibility::isCurrent(bundle)) {
            fs::remove_all(backup, ec);
            if (ec)
                logger_.warning("Could not remove stale Kokoro ANE migration backup at " + backup.string() + ": " +
                                ec.message());
            continue;
        }
        if (fs::exists(bundle, ec)) fs::remove_all(bundle);  // throws on failure
        fs::rename(backup, bundle);
        logger_.info("Recovered interrupted Kokoro ANE cache migration for " + name);
    }
}

void KokoroAneModelCacheMigrationCoordinator::rollback(const std::vector<std::string>& names,
                                                       const fs::path& repoDirectory) noexcept {
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const fs::path bundle = repoDirectory / *it;
        const fs::path backup = repoDirectory / KokoroAneModelCompatibility::backupName(*it);
        std::error_code ec;
        if (fs::exists(bundle, ec)) {
            fs::remove_all(bundle, ec);
            if (ec) {
                logger_.error("Failed to roll back Kokoro ANE cache migration for " + *it + ": " + ec.message());
                continue;
            }
        }
        if (fs::exists(backup, ec)) {
            fs::rename(backup, bundle, ec);
            if (ec) logger_.error("Failed to roll back Kokoro ANE cache migration for " + *it + ": " + ec.message());
        }
    }
}

}  // namespace ostrel
