#include "speech/TTS/KokoroAne/Assets/KokoroAneResourceDownloader.hpp"

#include "platform/AtomicFile.hpp"
#include "speech/ModelNames.hpp"
#include "speech/ModelRegistry.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/AssetDownloader.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/TTS/KokoroAne/Assets/KokoroAneModelCacheMigration.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/KokoroAneText.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneVoicePack.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"

namespace fs = std::filesystem;

namespace ostrel::KokoroAneResourceDownloader {

namespace {

const AppLogger& logger() {
    static const AppLogger log("KokoroAneResourceDownloader");
    return log;
}

const std::string kRepoId = "Brenvale/kokoro-82m-coreml";

std::string fetch(const std::string& hubPath, const std::string& description) {
    const std::string url = ModelRegistry::resolveModel(kRepoId, hubPath);
    return AssetDownloader::fetchData(url, description, *HFClient::session(), logger());
}

std::string kilobytes(std::size_t bytes) { return std::to_string(bytes / 1024); }

std::string describe(const std::exception& e) { return e.what(); }

// Fetches every missing file of a group into `folder`, writing each atomically.
void fetchMissing(const fs::path& folder, const std::string& hubPrefix, std::initializer_list<std::string_view> files,
                  const std::string& descriptionPrefix, bool logDownloading, std::string* failedFile) {
    for (const auto file : files) {
        const std::string name(file);
        std::error_code ec;
        if (fs::exists(folder / name, ec)) continue;
        if (failedFile) *failedFile = name;
        if (logDownloading)
            logger().info("Downloading " + descriptionPrefix.substr(0, descriptionPrefix.size() - 1) + " '" + name +
                          "' from Brenvale/kokoro-82m-coreml/ANE-zh/assets/...");
        const std::string body = fetch(hubPrefix + name, descriptionPrefix + name);
        writeAtomically(folder / name, body);
        logger().info("Cached " + name + " (" + kilobytes(body.size()) + " KB)");
    }
}

bool allPresent(const fs::path& folder, const NameSet& names) {
    for (const auto& n : names) {
        std::error_code ec;
        if (!fs::exists(folder / n, ec)) return false;
    }
    return true;
}

}  // namespace

void writeAtomically(const fs::path& file, const std::string& bytes) {
    if (!platform::writeFileAtomically(file, bytes))
        throw fs::filesystem_error("could not write file", file, std::make_error_code(std::errc::io_error));
}

fs::path modelsFolder(const OptionalFolder& directory) {
    if (directory) return *directory;
    return TtsCacheDirectory::ensure() / modelsSubdirectory;
}

fs::path ensureModels(KokoroAneVariant variant, const OptionalFolder& directory, DownloadProgressHandler progressHandler) {
    const fs::path m = modelsFolder(directory);
    const Repo repo = kokoro_ane_variant::repo(variant);
    const fs::path r = m / repo::folderName(repo);
    const NameSet required = ModelNames::getRequiredModelNames(repo);
    KokoroAneModelCacheMigrationCoordinator::shared().repairIfNeeded(repo, m, r, progressHandler);
    const std::string raw = kokoro_ane_variant::rawValue(variant);
    if (allPresent(r, required)) {
        logger().info("Kokoro models (" + raw + ") found in cache at " + r.string());
        return r;
    }
    logger().info("Downloading Kokoro models (" + raw + ") from HuggingFace...");
    ModelHub::download(repo, m, std::nullopt, {}, DownloadConfig{}, std::move(progressHandler));
    return r;
}

fs::path ensureVoicePack(const std::string& voice, const fs::path& repoDirectory, KokoroAneVariant variant) {
    std::string clean;
    for (const auto& c : tts_text::graphemes(voice))
        if (kokoro_ane_text::isLetter(c) || kokoro_ane_text::isNumber(c) || c == "_") clean += c;
    if (clean.empty()) throw KokoroAneError::downloadFailed("Invalid voice name: " + voice);

    const std::string relative = (kokoro_ane_variant::useVoicesSubdir(variant) ? "voices/" : "") + clean + ".bin";
    const fs::path local = repoDirectory / relative;
    std::error_code ec;
    if (fs::exists(local, ec)) return local;
    if (!fs::exists(local.parent_path(), ec)) fs::create_directories(local.parent_path());

    const std::string raw = kokoro_ane_variant::rawValue(variant);
    logger().info("Downloading voice pack '" + clean + "' (" + raw + ") from HuggingFace...");
    const auto subPath = repo::subPath(kokoro_ane_variant::repo(variant)).value_or("");
    std::optional<std::string> body;
    try {
        body = fetch(subPath + "/" + relative, clean + " voice pack");
    } catch (const std::exception&) {
        body.reset();  // given up without a message; the JSON form or the error follows
    }
    if (body && body->size() == KokoroAneVoicePack::byteCount) {
        writeAtomically(local, *body);
        logger().info("Downloaded voice pack '" + clean + "' (" + kilobytes(body->size()) + " KB)");
        return local;
    }
    const auto& known = kokoro_ane_variant::knownVoices(variant);
    if (variant != KokoroAneVariant::english) throw KokoroAneError::voiceNotFound(voice, variant, known);

    std::string json;
    std::optional<KokoroAneVoicePack> pack;
    try {
        json = fetch("voices/" + clean + ".json", clean + " voice pack (json)");
        pack.emplace(KokoroAneVoicePack::loadFromJSON(json));
    } catch (const std::exception&) {
        throw KokoroAneError::voiceNotFound(voice, variant, known);
    }
    writeAtomically(local, pack->binaryData());
    logger().info("Converted voice pack '" + clean + "' from voices/" + clean + ".json (" + kilobytes(json.size()) +
                  " KB \u2192 510 KB)");
    return local;
}

void ensureG2PAssets(const OptionalFolder& directory, DownloadProgressHandler progressHandler) {
    const fs::path m = modelsFolder(directory);
    if (allPresent(m / repo::folderName(Repo::kokoro), ModelNames::G2P::requiredModels())) return;
    logger().info("Downloading shared kokoro G2P assets from HuggingFace...");
    ModelHub::download(Repo::kokoro, m, std::string("g2p-only"), {}, DownloadConfig{}, std::move(progressHandler));
}

OptionalFolder ensureEnglishLexicon(const OptionalFolder& directory) noexcept {
    try {
        const fs::path folder = modelsFolder(directory) / repo::folderName(Repo::kokoro);
        fs::create_directories(folder);
        const fs::path file = folder / "us_lexicon_cache.json";
        std::error_code ec;
        if (fs::exists(file, ec)) return folder;
        AssetDownloader::Descriptor descriptor;
        descriptor.description = "us_lexicon_cache.json";
        descriptor.remoteURL = ModelRegistry::resolveModel(kRepoId, "us_lexicon_cache.json");
        descriptor.destinationURL = file;
        descriptor.skipIfExists = true;
        descriptor.transferMode = AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter());
        AssetDownloader::ensure(descriptor, *HFClient::session(), logger());
        return folder;
    } catch (const std::exception& e) {
        logger().warning("English lexicon cache unavailable (" + describe(e) +
                         ") \u2014 falling back to BART G2P only");
        return std::nullopt;
    }
}

fs::path ensureMandarinG2P(const fs::path& repoDirectory, DownloadProgressHandler) {
    const fs::path folder = repoDirectory / KokoroAneConstants::g2pSubdir;
    std::error_code ec;
    if (!fs::exists(folder, ec)) fs::create_directories(folder);
    fetchMissing(folder, "ANE-zh/assets/",
                 {KokoroAneConstants::g2pPinyinPhrasesRemoteFile, KokoroAneConstants::g2pPinyinSingleRemoteFile},
                 "Mandarin G2P asset ", true, nullptr);
    return folder;
}

OptionalFolder ensureMandarinJiebaHmm(const fs::path& repoDirectory) noexcept {
    const fs::path folder = repoDirectory / KokoroAneConstants::g2pSubdir;
    try {
        std::error_code ec;
        if (!fs::exists(folder, ec)) fs::create_directories(folder);
    } catch (const std::exception& e) {
        logger().warning("Could not create jieba HMM cache dir: " + describe(e));
        return std::nullopt;
    }
    std::string current;
    try {
        fetchMissing(folder, "ANE-zh/assets/",
                     {KokoroAneConstants::jiebaHmmStartRemoteFile, KokoroAneConstants::jiebaHmmTransRemoteFile,
                      KokoroAneConstants::jiebaHmmEmitRemoteFile},
                     "jieba HMM asset ", true, &current);
    } catch (const std::exception& e) {
        logger().warning("Jieba HMM asset '" + current + "' unavailable (" + describe(e) +
                         "); HMM segmentation disabled.");
        return std::nullopt;
    }
    return folder;
}

OptionalFolder ensureMandarinG2pw(const fs::path& repoDirectory) noexcept {
    const fs::path folder = repoDirectory / KokoroAneConstants::g2pwSubdir;
    try {
        std::error_code ec;
        if (!fs::exists(folder, ec)) fs::create_directories(folder);
    } catch (const std::exception& e) {
        logger().info("g2pW assets unavailable (could not create cache dir: " + describe(e) + ")");
        return std::nullopt;
    }
    std::string current;
    try {
        fetchMissing(folder, "ANE-zh/g2pw/",
                     {KokoroAneConstants::g2pwVocabRemoteFile, KokoroAneConstants::g2pwPolyphonicCharsRemoteFile},
                     "Mandarin g2pW asset ", false, &current);
    } catch (const std::exception& e) {
        logger().info("g2pW asset '" + current + "' unavailable (" + describe(e) + ")" +
                      " \u2014 Mandarin G2P will run dict-only");
        return std::nullopt;
    }
    const fs::path bundle = folder / KokoroAneConstants::g2pwModelBundle;
    std::error_code ec;
    if (!fs::exists(bundle, ec)) {
        logger().info("g2pW CoreML bundle missing at " + bundle.string() + " \u2014 Mandarin G2P will run dict-only");
        return std::nullopt;
    }
    return folder;
}

}  // namespace ostrel::KokoroAneResourceDownloader
