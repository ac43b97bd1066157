// Multilingual variants in the local model cache: one folder per script group and chunk size,
// fetched from the model hub, with the repair of a cached tokenizer that has a second blank.
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "speech/Repo.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManagerImpl.hpp"

namespace ostrel {

namespace fs = std::filesystem;
using Manager = StreamingNemotronMultilingualAsrManager;

namespace {

std::optional<std::int64_t> decimalKey(const std::string& key) {
    std::size_t start = (!key.empty() && (key[0] == '+' || key[0] == '-')) ? 1 : 0;
    if (start >= key.size()) return std::nullopt;
    for (std::size_t i = start; i < key.size(); ++i)
        if (key[i] < '0' || key[i] > '9') return std::nullopt;
    const std::string digits = (key[0] == '-' ? "-" : "") + key.substr(start);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string Manager::languageDirectory(const std::string& code) {
    std::string lower = code;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* prefix : {"en", "es", "fr", "it", "pt", "de"})
        if (lower.rfind(prefix, 0) == 0) return "latin";
    return "multilingual";
}

bool Manager::tokenizerHasCorruptBlankEntry(const fs::path& tokenizerFile, const fs::path& metadataFile) {
    NemotronMultilingualStreamingConfig config;
    try {
        config = NemotronMultilingualStreamingConfig::fromFile(metadataFile);
    } catch (...) {
        return false;
    }
    std::ifstream in(tokenizerFile, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    const auto j = nlohmann::json::parse(text.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    for (const auto& [key, value] : j.items())
        if (!value.is_string()) return false;
    for (const auto& [key, value] : j.items()) {
        if (value.get<std::string>() != "<blank>") continue;
        const auto id = decimalKey(key);
        if (id && *id != config.blankIdx) return true;
    }
    return false;
}

fs::path Manager::downloadVariant(const std::string& languageCode, std::int64_t chunkMs, const std::optional<fs::path>& to,
                                  DownloadProgressHandler progressHandler) {
    const AppLogger logger("NemotronMultilingualStreaming");
    const std::string subfolder = languageDirectory(languageCode) + "/" + std::to_string(chunkMs) + "ms";
    const fs::path root = to ? *to : MLModelConfigurationUtils::defaultModelsDirectory();
    const fs::path repoFolder = root / "nemotron-multilingual";
    const fs::path variant = repoFolder / subfolder;
    const auto fetch = [&] {
        ModelHub::download(Repo::nemotronMultilingual, subfolder, repoFolder, DownloadConfig{}, progressHandler,
                           [](const std::string& path) { return path.find(".mlpackage") != std::string::npos; });
    };
    std::error_code ec;
    if (!fs::exists(variant / "metadata.json", ec)) {
        logger.info("Downloading multilingual variant " + subfolder + " (.mlmodelc only)...");
        fetch();
        return variant;
    }
    const fs::path tokenizer = variant / "tokenizer.json";
    if (!tokenizerHasCorruptBlankEntry(tokenizer, variant / "metadata.json")) {
        logger.info("Using cached multilingual variant at " + variant.string());
        return variant;
    }
    logger.warning("Cached tokenizer.json at " + tokenizer.string() +
                   " has a corrupt duplicate '<blank>' entry \u2014 re-downloading the fixed file");
    const fs::path backup = variant / "tokenizer.json.corrupt";
    fs::remove(backup, ec);
    fs::rename(tokenizer, backup);
    try {
        fetch();
    } catch (const std::exception& e) {
        // Offline or with the hub unreachable the cached copy still loads: it goes back in place
        // and the variant is used as it is.
        fs::rename(backup, tokenizer, ec);
        logger.warning(std::string("Could not re-download tokenizer.json (") + e.what() + "); keeping the cached copy");
        return variant;
    }
    fs::remove(backup, ec);
    logger.info("Repaired tokenizer.json for " + subfolder);
    return variant;
}

SharedNemotronMultilingualModels Manager::downloadAndPreloadShared(const std::string& languageCode, std::int64_t chunkMs,
                                                                   const std::optional<fs::path>& to,
                                                                   std::optional<platform::ml::ModelConfiguration> configuration,
                                                                   DownloadProgressHandler progressHandler) {
    const fs::path folder = downloadVariant(languageCode, chunkMs, to, std::move(progressHandler));
    return preloadShared(folder, std::move(configuration));
}

}  // namespace ostrel
