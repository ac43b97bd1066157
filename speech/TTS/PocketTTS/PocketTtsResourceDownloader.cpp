#include "speech/TTS/PocketTTS/PocketTtsResourceDownloader.hpp"

#include "platform/AtomicFile.hpp"
#include "speech/ModelNames.hpp"
#include "speech/ModelRegistry.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/AssetDownloader.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/Shared/Download/RetryPolicy.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConstantsLoader.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel::PocketTtsResourceDownloader {

namespace fs = std::filesystem;

namespace {
const AppLogger& logger() {
    static const AppLogger l("PocketTtsResourceDownloader");
    return l;
}

const std::string kRepoId = "Brenvale/pocket-tts-coreml";

fs::path cacheRoot(const std::optional<fs::path>& directory) { return directory ? *directory : TtsCacheDirectory::ensure(); }

bool is24Layer(PocketTtsLanguage language) { return pocket_tts_language::transformerLayers(language) == 24; }

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::set<std::string> incomplete(const fs::path& root, const std::set<std::string>& required) {
    const auto list = ModelCache::incompleteFiles(root, required);
    return {list.begin(), list.end()};
}

void ensureBosBeforeVoice(PocketTtsLanguage language, const fs::path& languageRoot) {
    const std::string raw = pocket_tts_language::rawValue(language);
    const fs::path dest = languageRoot / "constants_bin" / "bos_before_voice.bin";
    if (fs::exists(dest)) return;
    fs::create_directories(dest.parent_path());
    fetchSingleFile("v2.1/" + raw + "/constants_bin/bos_before_voice.bin", dest, "bos_before_voice.bin (" + raw + ")",
                    "Backfilling bos_before_voice.bin for cached " + raw + " pack...");
    logger().info("Wrote bos_before_voice.bin (" + std::to_string(fs::file_size(dest)) + " bytes)");
}

void ensureSpeakerProjWeight(PocketTtsLanguage language, const fs::path& languageRoot) {
    const std::string raw = pocket_tts_language::rawValue(language);
    const fs::path dest = languageRoot / "constants_bin" / "speaker_proj_weight.bin";
    try {
        if (fs::exists(dest)) return;
        fs::create_directories(dest.parent_path());
        fetchSingleFile("v2.1/" + raw + "/constants_bin/speaker_proj_weight.bin", dest,
                        "speaker_proj_weight.bin (" + raw + ")");
        logger().info("Backfilled speaker_proj_weight.bin for " + raw + " (" + std::to_string(fs::file_size(dest)) +
                      " bytes)");
    } catch (...) {
        logger().debug("No speaker_proj_weight.bin for " + raw + " (" + describe(std::current_exception()) +
                       "); voice cloning there is unaffected or unsupported.");
    }
}

void tryEnsureEncoderRecoverPinv(const fs::path& repoDir) {
    try {
        const fs::path dest = repoDir / "encoder_recover_pinv.bin";
        if (fs::exists(dest)) return;
        fs::create_directories(repoDir);
        fetchSingleFile("encoder_recover_pinv.bin", dest, "encoder_recover_pinv.bin",
                        "Fetching encoder_recover_pinv.bin (voice-clone reprojection)...");
        logger().info("Wrote encoder_recover_pinv.bin (" + std::to_string(fs::file_size(dest)) + " bytes)");
    } catch (...) {
        logger().warning("Failed to fetch encoder_recover_pinv.bin: " + describe(std::current_exception()) +
                         ". Non-English live voice cloning will not re-project correctly until it is available; other "
                         "paths are unaffected.");
    }
}

// Removes a broken entry of the library's own cache so that it can be fetched afresh. Only a
// path strictly inside the cache root goes, and no symbolic link is followed out of it; a
// failed removal is left to the next download.
void clearOwnCacheEntry(const fs::path& entry, const fs::path& ownCacheRoot) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(entry, ec);
    const fs::path realRoot = fs::weakly_canonical(ownCacheRoot, ec);
    if (ec || !ModelCache::isStrictlyInside(real, realRoot)) return;
    fs::remove_all(entry, ec);
}

void downloadPack(PocketTtsLanguage language, const fs::path& repoDir, const std::set<std::string>& required,
                  DownloadProgressHandler progressHandler) {
    ModelHub::download(Repo::pocketTts, pocket_tts_language::repoSubdirectory(language), repoDir, DownloadConfig{},
                       std::move(progressHandler),
                       [required](const std::string& path) { return shouldSkipAsset(path, required); });
}
}  // namespace

fs::path repositoryFolder(const std::optional<fs::path>& directory) {
    return cacheRoot(directory) / PocketTtsConstants::defaultModelsSubdirectory / repo::folderName(Repo::pocketTts);
}

void fetchSingleFile(const std::string& repositoryPath, const fs::path& destination, const std::string& description,
                     const std::string& announcement) {
    if (fs::exists(destination)) return;
    // Single files keep to the offline switch like every other network path of the hub.
    if (HFClient::offlineMode()) throw DownloadError::networkDisabled("fetch(" + description + ")");
    const std::string url = ModelRegistry::resolveModel(kRepoId, repositoryPath);
    if (!announcement.empty()) logger().info(announcement);
    logger().debug("Fetching " + description + " from " + url);
    HttpRequest request;
    request.url = url;
    const auto [body, response] = HFClient::session()->data(request);
    const int status = response.isHTTP ? response.statusCode : -1;
    if (!response.isHTTP || status < 200 || status > 299) throw AssetDownloader::Error(description, status);
    if (!platform::writeFileAtomically(destination, body))
        throw fs::filesystem_error("cannot write " + description, destination, std::make_error_code(std::errc::io_error));
}

bool shouldSkipAsset(const std::string& path, const std::set<std::string>& required) {
    const auto parts = tts_text::splitDropEmpty(path, '/');
    const std::string last = parts.empty() ? path : parts.back();
    if (last == ".DS_Store" || last == "verify.wav") return true;
    if (endsWith(last, ".mlpackage") || path.find(".mlpackage/") != std::string::npos) return true;
    for (const auto& p : parts) {
        if (endsWith(p, ".mlmodelc")) {
            if (!required.count(p)) return true;
            break;
        }
    }
    for (const auto& p : parts)
        if (p == "constants") return true;
    return false;
}

void removeUnusedFlowlmVariant(const fs::path& languageRoot, PocketTtsPrecision keeping) {
    const std::string name = keeping == PocketTtsPrecision::int8 ? "flowlm_step.mlmodelc" : "flowlm_stepv2.mlmodelc";
    const fs::path target = languageRoot / name;
    std::error_code ec;
    if (!fs::exists(target, ec)) return;
    fs::remove_all(target, ec);
    if (ec) logger().warning("Failed to remove unused PocketTTS variant " + name + ": " + ec.message());
    else logger().info("Removed unused PocketTTS variant on disk: " + name);
}

fs::path ensureModels(PocketTtsLanguage language, const std::optional<fs::path>& directory, PocketTtsPrecision precision,
                      PocketTtsModelPlacement placement, DownloadProgressHandler progressHandler) {
    const std::string raw = pocket_tts_language::rawValue(language);
    const fs::path repoDir = repositoryFolder(directory);
    const fs::path languageRoot = repoDir / pocket_tts_language::repoSubdirectory(language);
    const auto requiredNames = ModelNames::PocketTTS::requiredModels(precision, placement);
    const std::set<std::string> required(requiredNames.begin(), requiredNames.end());
    // Complete, not merely present: a compiled model needs a model file and no ".partial" file.
    if (incomplete(languageRoot, required).empty()) {
        logger().info("PocketTTS " + raw + " (" + toString(precision) + ") models found in cache");
        if (!directory) removeUnusedFlowlmVariant(languageRoot, precision);
        try {
            ensureBosBeforeVoice(language, languageRoot);
        } catch (...) {
            logger().warning("Failed to backfill bos_before_voice.bin for " + raw + ": " +
                             describe(std::current_exception()) + ". Cloned-voice v1 prefill will fail " +
                             "until this file is available; shipped snapshot voices are unaffected.");
        }
        if (is24Layer(language)) {
            ensureSpeakerProjWeight(language, languageRoot);
            tryEnsureEncoderRecoverPinv(repoDir);
        }
        return languageRoot;
    }
    logger().info("Downloading PocketTTS " + raw + " (" + toString(precision) + ") language pack from HuggingFace (" +
                  pocket_tts_language::repoSubdirectory(language) + ")...");
    downloadPack(language, repoDir, required, progressHandler);
    // Only in the library's own cache: a folder the caller named keeps every model it holds.
    if (!directory) removeUnusedFlowlmVariant(languageRoot, precision);
    if (placement == PocketTtsModelPlacement::aneState && !fs::exists(languageRoot / "pocket_state.mlmodelc"))
        throw PocketTTSError::modelNotFound(
            "pocket_state.mlmodelc is required for the `.aneState` placement but is not published upstream. Install the "
            "multifunction state model (pocket_state.mlmodelc, functions prefill and generate) built for this pack into " +
            languageRoot.string() + ".");
    // The download adds what is missing and resumes what is partial; what it could not
    // complete is reported, and nothing that was there is removed.
    const auto left = incomplete(languageRoot, required);
    if (!left.empty())
        throw PocketTTSError::downloadFailed("PocketTTS " + raw + " language pack is incomplete after download: " +
                                             tts_text::join({left.begin(), left.end()}, ", "));
    if (is24Layer(language)) tryEnsureEncoderRecoverPinv(repoDir);
    return languageRoot;
}

PocketTtsVoiceData ensureVoice(const std::string& name, PocketTtsLanguage language, const fs::path& languageRoot) {
    const std::string clean = PocketTtsConstantsLoader::sanitizedVoiceName(name);
    if (clean.empty()) throw PocketTTSError::processingFailed("Invalid voice name: " + name);
    const std::string raw = pocket_tts_language::rawValue(language);
    const std::string file = clean + ".safetensors";
    const fs::path dest = languageRoot / "constants_bin" / file;
    if (!fs::exists(dest)) {
        fetchSingleFile("v2.1/" + raw + "/constants_bin/" + file, dest, name + " voice prompt (" + raw + ")",
                        "Downloading voice '" + name + "' for " + raw + " from HuggingFace (" + file + ")...");
        logger().info("Downloaded voice '" + name + "' (" + std::to_string(fs::file_size(dest) / 1024) + " KB)");
    }
    return PocketTtsConstantsLoader::loadVoice(name, languageRoot);
}

fs::path ensureMimiEncoder(const std::optional<fs::path>& directory) {
    const fs::path repoDir = repositoryFolder(directory);
    const fs::path encoder = repoDir / "mimi_encoderv2.mlmodelc";
    if (fs::exists(encoder)) {
        logger().info("Mimi encoder found in cache");
        return encoder;
    }
    fs::create_directories(repoDir);
    logger().info("Downloading Mimi encoder for voice cloning...");
    ModelHub::download(Repo::pocketTts, "mimi_encoderv2.mlmodelc", repoDir, DownloadConfig{});
    if (!fs::exists(encoder)) throw PocketTTSError::downloadFailed("Failed to download Mimi encoder model");
    return encoder;
}

std::optional<fs::path> ensurePackMimiEncoder(PocketTtsLanguage language, const std::optional<fs::path>& directory) {
    const std::string raw = pocket_tts_language::rawValue(language);
    try {
        const fs::path repoDir = repositoryFolder(directory);
        const std::string relative = "v2.1/" + raw + "/mimi_encoderv3.mlmodelc";
        const fs::path encoder = repoDir / relative;
        auto complete = [&] { return ModelCache::incompleteFiles(repoDir, {relative}).empty(); };
        if (complete()) return encoder;
        fs::create_directories(repoDir);
        logger().info("Downloading per-language Mimi encoder for " + raw + " voice cloning...");
        ModelHub::download(Repo::pocketTts, relative, repoDir, DownloadConfig{});
        if (complete()) return encoder;
        if (directory) {
            // A folder the caller named keeps what it holds, even a broken encoder.
            logger().warning("Per-language Mimi encoder bundle for " + raw + " is corrupt after resume in " +
                             encoder.string() + "; leaving the folder you named as it is");
        } else {
            logger().warning("Per-language Mimi encoder bundle for " + raw + " is corrupt after " +
                             "resume; clearing and re-downloading once...");
            clearOwnCacheEntry(encoder, cacheRoot(directory));
            ModelHub::download(Repo::pocketTts, relative, repoDir, DownloadConfig{});
            if (complete()) return encoder;
        }
        logger().warning("Per-language Mimi encoder unavailable or incomplete for " + raw + "; " +
                         "falling back to the shared encoder + reprojection");
        return std::nullopt;
    } catch (...) {
        const auto error = std::current_exception();
        if (RetryPolicy::isCancellation(error)) throw;
        logger().warning("Failed to fetch per-language Mimi encoder for " + raw + ": " + describe(error) +
                         ". Falling back to the shared encoder + reprojection");
        return std::nullopt;
    }
}

}  // namespace ostrel::PocketTtsResourceDownloader
