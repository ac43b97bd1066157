#include "speech/Diarizer/Offline/Core/OfflineDiarizerModels.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

std::string unitsName(ComputeUnits units) {
    switch (units) {
    case ComputeUnits::cpuOnly: return ".cpuOnly";
    case ComputeUnits::cpuAndGPU: return ".cpuAndGPU";
    case ComputeUnits::all: return ".all";
    case ComputeUnits::cpuAndNeuralEngine: return ".cpuAndNeuralEngine";
    }
    return ".unknown";
}

LoadedModel take(const std::map<std::string, LoadedModel>& loaded, const std::string& file, const std::string& name) {
    auto it = loaded.find(file);
    if (it == loaded.end() || !it->second) throw OfflineDiarizationError::modelNotLoaded(name);
    return it->second;
}

int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

fs::path OfflineDiarizerModels::defaultModelsDirectory() { return MLModelConfigurationUtils::defaultModelsDirectory(); }

std::optional<std::string> OfflineDiarizerModels::decodeBase64(const std::string& text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0, digits = 0;
    bool padded = false;
    for (unsigned char c : text) {
        if (c == '=') {
            padded = true;
            continue;
        }
        const int v = base64Value(c);
        if (v < 0) continue;
        if (padded) return std::nullopt;  // data after the padding
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        ++digits;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    if (digits % 4 == 1) return std::nullopt;
    return out;
}

std::vector<double> OfflineDiarizerModels::loadPLDAPsi(const fs::path& directory) {
    const std::vector<std::string> candidates = {
        "plda-parameters.json", "speaker-diarization/plda-parameters.json",
        "speaker-diarization-coreml/plda-parameters.json", "speaker-diarization-offline/plda-parameters.json"};
    std::optional<fs::path> found;
    for (const auto& c : candidates) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(directory / c, ec))) {
            found = directory / c;
            break;
        }
    }
    if (!found)
        throw OfflineDiarizationError::processingFailed("PLDA parameters file not found in " + directory.string());
    std::ifstream in(*found, std::ios::binary);
    if (!in) throw std::runtime_error("The file \"" + found->filename().string() + "\" couldn't be opened.");
    std::stringstream ss;
    ss << in.rdbuf();
    const nlohmann::json document = nlohmann::json::parse(ss.str());
    const std::string failed = "Failed to decode PLDA psi parameters";
    if (!document.is_object() || !document.contains("tensors") || !document["tensors"].is_object())
        throw OfflineDiarizationError::processingFailed(failed);
    const auto& tensors = document["tensors"];
    if (!tensors.contains("psi") || !tensors["psi"].is_object()) throw OfflineDiarizationError::processingFailed(failed);
    const auto& psi = tensors["psi"];
    if (!psi.contains("data_base64") || !psi["data_base64"].is_string())
        throw OfflineDiarizationError::processingFailed(failed);
    const auto bytes = decodeBase64(psi["data_base64"].get<std::string>());
    if (!bytes) throw OfflineDiarizationError::processingFailed(failed);
    if (bytes->size() < 4) throw OfflineDiarizationError::processingFailed("PLDA psi tensor is empty");
    std::vector<double> values;
    values.reserve(bytes->size() / 4);
    for (std::size_t i = 0; i + 4 <= bytes->size(); i += 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes->data() + i);
        const std::uint32_t word = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                   std::uint32_t(b[3]) << 24;
        float f;
        std::memcpy(&f, &word, 4);
        values.push_back(f);
    }
    return values;
}

OfflineDiarizerModels OfflineDiarizerModels::load(const std::optional<fs::path>& directory,
                                                  const std::optional<ModelConfiguration>& configuration,
                                                  DownloadProgressHandler progressHandler) {
    const AppLogger logger("OfflineDiarizerModels");
    const fs::path dir = directory ? *directory : defaultModelsDirectory();
    logger.info("Loading offline diarization models from " + dir.string());
    const auto start = std::chrono::steady_clock::now();
    const ComputeUnits units = configuration ? configuration->computeUnits : ComputeUnits::all;
    namespace N = ModelNames::OfflineDiarizer;
    const std::string variant = "offline";

    const auto main = ModelHub::loadModels(Repo::diarizer, {N::segmentationFile, N::embeddingFile, N::pldaRhoFile},
                                           dir, units, variant, DownloadConfig{}, progressHandler);
    OfflineDiarizerModels models;
    models.segmentationModel = take(main, N::segmentationFile, "Segmentation");
    models.embeddingModel = take(main, N::embeddingFile, "Embedding");
    models.pldaRhoModel = take(main, N::pldaRhoFile, "PldaRho");
    const auto fbank = ModelHub::loadModels(Repo::diarizer, {N::fbankFile}, dir, ComputeUnits::cpuOnly, variant,
                                            DownloadConfig{}, progressHandler);
    models.fbankModel = take(fbank, N::fbankFile, "FBank");
    models.pldaPsi = loadPLDAPsi(dir);
    models.compilationDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", models.compilationDuration);
    logger.info(std::string("Offline diarization models ready (compile: ") + seconds +
                "s, computeUnits: segmentation/embedding/plda=" + unitsName(units) + ", fbank=" + ".cpuOnly" + ")");
    return models;
}

OfflineDiarizerModels OfflineDiarizerModels::loadFolder(const fs::path& folder,
                                                        const std::optional<ModelConfiguration>& configuration) {
    const AppLogger logger("OfflineDiarizerModels");
    logger.info("Loading offline diarization models as they stand in " + folder.string());
    const auto start = std::chrono::steady_clock::now();
    const ComputeUnits units = configuration ? configuration->computeUnits : ComputeUnits::all;
    namespace N = ModelNames::OfflineDiarizer;
    const ModelLoadFunction loader = ModelHub::defaultModelLoader();
    auto loadOne = [&](const std::string& file, ComputeUnits u) {
        const fs::path path = folder / file;
        ModelCache::validateCompiledModelLayout(path, path.string());
        return loader(path, MLModelConfigurationUtils::defaultConfiguration(u));
    };
    OfflineDiarizerModels models;
    models.segmentationModel = loadOne(N::segmentationFile, units);
    models.embeddingModel = loadOne(N::embeddingFile, units);
    models.pldaRhoModel = loadOne(N::pldaRhoFile, units);
    models.fbankModel = loadOne(N::fbankFile, ComputeUnits::cpuOnly);
    models.pldaPsi = loadPLDAPsi(folder);
    models.compilationDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return models;
}

}  // namespace ostrel
