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
    // A bundle counts only when it is whole; the download adds what is missing and resumes
    // what is partial, and removes nothing.
    auto incomplete = ModelCache::incompleteFiles(folder, files);
    if (incomplete.empty()) {
        logger().info("Kestril " + name + " models found in cache at " + folder.string());
        return folder;
    }
    logger().info("Downloading Kestril " + name + " CoreML models from HuggingFace\u2026");
    try {
        ModelHub::download(repo, root, std::nullopt, {}, DownloadConfig::defaults(), progressHandler);
        incomplete = ModelCache::incompleteFiles(folder, files);
        // In the library's own cache what is still incomplete is fetched afresh beside it and
        // swapped in once whole; a folder the caller named is left as it is.
        if (!incomplete.empty() && !directory) {
            try {
                ModelHub::replaceFromHubOnly(repo, root, NameSet(incomplete.begin(), incomplete.end()), std::nullopt,
                                             {}, DownloadConfig::defaults(), std::move(progressHandler));
            } catch (const DownloadError&) {
            }
            incomplete = ModelCache::incompleteFiles(folder, files);
        }
        if (!incomplete.empty()) throw std::runtime_error("incomplete after download: " + incomplete.front());
    } catch (const std::exception& e) {
        std::throw_with_nested(KestrilError::downloadFailed(e.what()));
    }
    return folder;
}

}  // namespace ostrel::KestrilResourceDownloader
