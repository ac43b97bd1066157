#include "speech/TTS/Supertonic3/Assets/Supertonic3ResourceDownloader.hpp"

#include <exception>
#include <stdexcept>

#include "speech/ModelNames.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Error.hpp"

namespace fs = std::filesystem;

namespace ostrel::Supertonic3ResourceDownloader {

namespace {

const AppLogger& logger() {
    static const AppLogger l("Supertonic3ResourceDownloader");
    return l;
}

fs::path root(const std::optional<fs::path>& directory) {
    if (directory) return *directory;
    const fs::path folder = TtsCacheDirectory::ensure() / "Models";
    std::error_code ec;
    if (!fs::exists(folder, ec)) fs::create_directories(folder);
    return folder;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

fs::path ensureModels(const std::optional<fs::path>& directory, const std::optional<std::string>& veVariant,
                      DownloadProgressHandler progressHandler) {
    const fs::path base = root(directory);
    const fs::path repoDir = base / repo::folderName(Repo::supertonic3);
    const auto files = ModelNames::Supertonic3::requiredFiles(veVariant);
    // A compiled model counts only when it is whole; the download adds what is missing and
    // resumes what is partial, and removes nothing.
    auto incomplete = ModelCache::incompleteFiles(repoDir, files);
    if (incomplete.empty()) {
        logger().info("Supertonic-3 assets found in cache at " + repoDir.string());
        return repoDir;
    }
    logger().info("Downloading Supertonic-3 CoreML assets from HuggingFace\u2026");
    try {
        ModelHub::download(Repo::supertonic3, base, veVariant, {}, DownloadConfig::defaults(), progressHandler);
        incomplete = ModelCache::incompleteFiles(repoDir, files);
        // In the library's own cache what is still incomplete is fetched afresh beside it and
        // swapped in once whole; a folder the caller named is left as it is.
        if (!incomplete.empty() && !directory) {
            try {
                ModelHub::replaceFromHubOnly(Repo::supertonic3, base, NameSet(incomplete.begin(), incomplete.end()),
                                             veVariant, {}, DownloadConfig::defaults(), std::move(progressHandler));
            } catch (const DownloadError&) {
            }
            incomplete = ModelCache::incompleteFiles(repoDir, files);
        }
        if (!incomplete.empty()) throw std::runtime_error("incomplete after download: " + incomplete.front());
    } catch (const std::exception& e) {
        std::throw_with_nested(Supertonic3Error::downloadFailed(e.what()));
    }
    return repoDir;
}

fs::path downloadVoiceStyle(Supertonic3Voice voice, const std::optional<fs::path>& directory,
                            DownloadProgressHandler progressHandler) {
    const fs::path repoDir = root(directory) / repo::folderName(Repo::supertonic3);
    const std::string name = supertonic3::rawValue(voice);
    const std::string file = supertonic3::fileName(voice);
    const fs::path target = repoDir / file;
    if (present(target)) {
        logger().info("Supertonic-3 voice " + name + " found in cache");
        return target;
    }
    logger().info("Downloading Supertonic-3 voice " + name + " from HuggingFace\u2026");
    try {
        ModelHub::download(Repo::supertonic3, "voice_styles", repoDir, DownloadConfig::defaults(),
                           std::move(progressHandler), [file](const std::string& path) { return path != file; });
    } catch (const std::exception& e) {
        std::throw_with_nested(Supertonic3Error::downloadFailed("voice " + name + ": " + e.what()));
    }
    if (!present(target)) throw Supertonic3Error::downloadFailed("voice " + name + " missing after download");
    return target;
}

Supertonic3VoiceStyle loadVoiceStyle(Supertonic3Voice voice, const std::optional<fs::path>& directory,
                                     DownloadProgressHandler progressHandler) {
    return Supertonic3VoiceStyle::load(downloadVoiceStyle(voice, directory, std::move(progressHandler)));
}

}  // namespace ostrel::Supertonic3ResourceDownloader
