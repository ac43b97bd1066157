#include "speech/Shared/Download/ModelHub.hpp"

#include "platform/Uuid.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/ModelCache.hpp"

#include <set>

namespace fs = std::filesystem;

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger l("DownloadUtils");
    return l;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool isBundle(const fs::path& name) {
    const auto ext = name.extension();
    return ext == ".mlmodelc" || ext == ".mlpackage";
}

// What a fresh copy brought, as the units that replace each other whole: a compiled model
// folder, or a single file outside any model folder. Paths are relative to `folder`.
std::set<fs::path> publishedEntries(const fs::path& folder) {
    std::set<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) continue;
        const fs::path relative = it->path().lexically_relative(folder);
        fs::path unit;
        for (const auto& part : relative) {
            unit /= part;
            if (isBundle(part)) break;
        }
        out.insert(unit);
    }
    return out;
}

// Links (or, across file systems, copies) every file of `from` into `to`, except those
// below the entries to be fetched afresh, so that the download only fetches those.
void seedStaging(const fs::path& from, const fs::path& to, const std::set<std::string>& fresh) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) || !it->is_regular_file(ec)) continue;
        const fs::path relative = it->path().lexically_relative(from);
        if (relative.extension() == ".partial" || relative.extension() == ".etag") continue;
        bool skip = false;
        for (const auto& entry : fresh) {
            const auto r = relative.generic_string();
            if (r == entry || r.rfind(entry + "/", 0) == 0) skip = true;
        }
        if (skip) continue;
        const fs::path target = to / relative;
        fs::create_directories(target.parent_path());
        std::error_code linkError;
        fs::create_hard_link(it->path(), target, linkError);
        if (linkError) fs::copy_file(it->path(), target);
    }
}

void swapIn(const fs::path& fresh, const fs::path& repoFolder, const fs::path& entry, const fs::path& retired) {
    std::error_code ec;
    const fs::path target = repoFolder / entry;
    fs::create_directories(target.parent_path());
    if (!present(target)) {
        fs::rename(fresh / entry, target);
        return;
    }
    fs::remove_all(retired, ec);
    fs::rename(target, retired);
    try {
        fs::rename(fresh / entry, target);
    } catch (...) {
        fs::rename(retired, target, ec);
        throw;
    }
    fs::remove_all(retired, ec);
}

}  // namespace

void ModelHub::replaceFromHub(Repo repo, const fs::path& directory, const std::optional<std::string>& variant,
                              const NameSet& additionalModelNames, const DownloadConfig& config,
                              DownloadProgressHandler progressHandler) {
    replaceFromHubOnly(repo, directory, std::nullopt, variant, additionalModelNames, config, std::move(progressHandler));
}

void ModelHub::replaceFromHubOnly(Repo repo, const fs::path& directory, const std::optional<NameSet>& entries,
                                  const std::optional<std::string>& variant, const NameSet& additionalModelNames,
                                  const DownloadConfig& config, DownloadProgressHandler progressHandler) {
    const std::string folderName = repo::folderName(repo);
    const fs::path repoFolder = directory / folderName;
    const std::string tag = platform::Uuid::random().string();
    const fs::path staging = directory / (".replacement-" + tag);
    const fs::path fresh = staging / folderName;
    std::error_code ec;
    // The fresh copy is made whole beside the cached one; a failed fetch leaves the cache
    // exactly as it was.
    try {
        if (entries) seedStaging(repoFolder, fresh, *entries);
        NameSet names = additionalModelNames;
        if (entries) names.insert(entries->begin(), entries->end());
        download(repo, staging, variant, names, config, std::move(progressHandler));
        if (entries) {
            const auto still = ModelCache::incompleteFiles(fresh, *entries);
            if (!still.empty()) throw DownloadError::modelNotFound(still.front());
        }
    } catch (...) {
        fs::remove_all(staging, ec);
        throw;
    }
    // Only entries the repository publishes are swapped, one by one; whatever else the
    // folder holds stays.
    try {
        if (entries) {
            for (const auto& entry : *entries)
                if (present(fresh / entry)) swapIn(fresh, repoFolder, entry, staging / ".retired");
        } else {
            for (const auto& entry : publishedEntries(fresh)) swapIn(fresh, repoFolder, entry, staging / ".retired");
        }
    } catch (...) {
        fs::remove_all(staging, ec);
        throw;
    }
    fs::remove_all(staging, ec);
    logger().info("Replaced the published files of " + folderName + " with a fresh download");
}

}  // namespace ostrel
