#include "speech/TTS/Kestril/Assets/KestrilResourceDownloader.hpp"

#include <exception>
#include <stdexcept>
#include <string>

#include "speech/ModelNames.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/TTS/Kestril/KestrilError.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"

namespace fs = std::filesystem;

namespace ostrel::KestrilResourceDownloader {

namespace {

const AppLogger& logger() {
    static const AppLogger l("KestrilResourceDownloader");
    return l;
}

fs::path defaultCacheRoot() {
    const fs::path folder = TtsCacheDirectory::ensure() / "Models";
    std::error_code ec;
    if (!fs::exists(folder, ec)) fs::create_directories(folder);
    return folder;
}

}  // namespace

fs::path ensureModels(KestrilVariant variant, const std::optional<fs::path>& directory,
                      DownloadProgressHandler progressHandler) {
    const fs::path root = directory ? *directory : defaultCacheRoot();
    const Repo repo = variant == KestrilVariant::nano ? Repo::kestrilNano : Repo::kestrilMicro;
    const fs::path folder = root / repo::folderName(repo);
    const auto& files = ModelNames::Kestril::requiredModels();
    const std::string name = kestril::rawValue(variant);
    // A bundle counts only when it is whole: a half-written one is fetched again.
    auto incomplete = ModelCache::incompleteFiles(folder, files);
    if (incomplete.empty()) {
        logger().info("Kestril " + name + " models found in cache at " + folder.string());
        return folder;
    }
    logger().info("Downloading Kestril " + name + " CoreML models from HuggingFace\u2026");
    try {
        for (const auto& file : incomplete) {
            std::error_code ec;
            if (fs::exists(fs::symlink_status(folder / file, ec))) ModelCache::purgeCorruptedCache(folder / file, folder);
        }
        ModelHub::download(repo, root, std::nullopt, {}, DownloadConfig::defaults(), std::move(progressHandler));
        incomplete = ModelCache::incompleteFiles(folder, files);
        if (!incomplete.empty()) throw std::runtime_error("incomplete after download: " + incomplete.front());
    } catch (const std::exception& e) {
        std::throw_with_nested(KestrilError::downloadFailed(e.what()));
    }
    return folder;
}

}  // namespace ostrel::KestrilResourceDownloader
