#include "speech/TTS/StyleTTS2/StyleTTS2ResourceDownloader.hpp"

#include <exception>
#include <set>
#include <string>
#include <vector>

#include "speech/ModelNames.hpp"
#include "speech/ModelRegistry.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/AssetDownloader.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/TTS/G2P/LexiconAssetCache.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"

namespace fs = std::filesystem;

namespace ostrel::StyleTTS2ResourceDownloader {

namespace {

const AppLogger& logger() {
    static const AppLogger l("StyleTTS2ResourceDownloader");
    return l;
}

fs::path defaultCacheRoot() {
    const fs::path folder = TtsCacheDirectory::ensure() / "Models";
    std::error_code ec;
    if (!fs::exists(folder, ec)) fs::create_directories(folder);
    return folder;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

// Downloads once, then insists that every file is whole. The download only adds what is
// missing and resumes what is partial; nothing present is removed. In the library's own
// cache, what is still incomplete is fetched afresh beside it and swapped in once whole; a
// folder the caller named is never changed beyond that first download.
void downloadAndVerify(Repo repo, const fs::path& root, const fs::path& folder, const NameSet& files,
                       const std::optional<std::string>& variant, DownloadProgressHandler progressHandler,
                       bool ownCache) {
    ModelHub::download(repo, root, variant, {}, DownloadConfig::defaults(), progressHandler);
    auto still = ModelCache::incompleteFiles(folder, files);
    if (!still.empty() && ownCache) {
        logger().warning("Cached " + joined(still) + " still incomplete; fetching a fresh copy");
        try {
            ModelHub::replaceFromHubOnly(repo, root, NameSet(still.begin(), still.end()), variant, {},
                                         DownloadConfig::defaults(), std::move(progressHandler));
        } catch (const DownloadError&) {
            // Reported below with the names that are still incomplete.
        }
        still = ModelCache::incompleteFiles(folder, files);
    }
    if (!still.empty()) throw std::runtime_error("incomplete after download: " + joined(still));
}

}  // namespace

fs::path ensureDefaultModels(const std::optional<fs::path>& directory, DownloadProgressHandler progressHandler) {
    const fs::path root = directory ? *directory : defaultCacheRoot();
    const fs::path folder = root / repo::folderName(Repo::styletts2);
    const auto& files = ModelNames::StyleTTS2::requiredModels();
    if (ModelCache::incompleteFiles(folder, files).empty()) {
        logger().info("StyleTTS2 default models found in cache at " + folder.string());
        return folder;
    }
    logger().info("Downloading StyleTTS2 LibriTTS models (iteration_3) from HuggingFace\u2026");
    try {
        downloadAndVerify(Repo::styletts2, root, folder, files, std::nullopt, std::move(progressHandler), !directory);
    } catch (const std::exception& e) {
        std::throw_with_nested(StyleTTS2Error::downloadFailed(e.what()));
    }
    return folder;
}

void ensureBucket(int t, const fs::path& styleTTS2Folder) {
    const NameSet files = ModelNames::StyleTTS2::bucketModels(t);
    if (files.empty()) throw StyleTTS2Error::noBucketAvailable(t);
    const auto missing = ModelCache::incompleteFiles(styleTTS2Folder, files);
    if (missing.empty()) return;
    logger().info("Fetching StyleTTS2 bucket T=" + std::to_string(t) + " (" + std::to_string(missing.size()) +
                  " bundles)");
    const fs::path root = styleTTS2Folder.parent_path();
    try {
        downloadAndVerify(Repo::styletts2, root, styleTTS2Folder, files, "t" + std::to_string(t), {},
                          // Asked without making the default root: a caller's folder needs no home cache.
                          ModelCache::isStrictlyInside(styleTTS2Folder, TtsCacheDirectory::path() / "Models"));
    } catch (const std::exception& e) {
        std::throw_with_nested(StyleTTS2Error::downloadFailed("bucket T=" + std::to_string(t) + " \u2014 " + e.what()));
    }
}

void ensureG2PAssets(const std::optional<fs::path>& directory, DownloadProgressHandler progressHandler) {
    const fs::path root = directory ? *directory : defaultCacheRoot();
    const fs::path folder = root / repo::folderName(Repo::kokoro);
    const auto& files = ModelNames::G2P::requiredModels();
    if (ModelCache::incompleteFiles(folder, files).empty()) return;
    logger().info("Downloading kokoro G2P CoreML assets (g2p-only variant) from HuggingFace\u2026");
    try {
        downloadAndVerify(Repo::kokoro, root, folder, files, std::string("g2p-only"), std::move(progressHandler),
                          !directory);
    } catch (const std::exception& e) {
        std::throw_with_nested(StyleTTS2Error::downloadFailed(std::string("kokoro G2P assets: ") + e.what()));
    }
}

fs::path ensureLexiconCache() {
    const fs::path folder = defaultCacheRoot() / repo::folderName(Repo::kokoro);
    fs::create_directories(folder);
    const fs::path file = folder / LexiconAssetCache::fileName;
    if (present(file)) return folder;
    const std::string name = LexiconAssetCache::fileName;
    try {
        if (HFClient::offlineMode()) throw DownloadError::networkDisabled("download(" + name + ")");
        const std::string url = ModelRegistry::resolveModel(repo::remotePath(Repo::kokoro), name);
        AssetDownloader::Descriptor d;
        d.description = name;
        d.remoteURL = url;
        d.destinationURL = file;
        d.skipIfExists = true;
        d.transferMode = AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter());
        AssetDownloader::ensure(d, *ModelHub::session(), logger());
    } catch (const std::exception& e) {
        std::throw_with_nested(StyleTTS2Error::downloadFailed(name + ": " + e.what()));
    }
    return folder;
}

}  // namespace ostrel::StyleTTS2ResourceDownloader
