#include "speech/Diarizer/Sortformer/Offline/OfflineSortformerModels.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/ml/Model.hpp"
#include "speech/Diarizer/Sortformer/SortformerError.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/ANEMemoryOptimizer.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace fs = std::filesystem;
using platform::ml::MultiArrayDataType;

namespace ostrel {

namespace {
const AppLogger& logger() {
    static const AppLogger l("OfflineSortformerModels");
    return l;
}
std::string twoDecimals(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

OfflineSortformerModels OfflineSortformerModels::make(const OfflineSortformerConfig& config, LoadedModel main,
                                                      double compilationDuration) {
    OfflineSortformerModels m;
    m.mainModel = std::move(main);
    m.compilationDuration = compilationDuration;
    m.config = config;
    m.memoryOptimizer = std::make_shared<ANEMemoryOptimizer>();
    m.melArray = m.memoryOptimizer->createAlignedArray({1, config.melFeatures, config.windowMelFrames()},
                                                       MultiArrayDataType::float32);
    m.melLengthArray = m.memoryOptimizer->createAlignedArray({1}, MultiArrayDataType::int32);
    return m;
}

OfflineSortformerModels OfflineSortformerModels::load(const OfflineSortformerConfig& config, const fs::path& modelPath,
                                                      ComputeUnits computeUnits) {
    const auto start = std::chrono::steady_clock::now();
    ModelConfiguration mc;
    mc.computeUnits = computeUnits;
    auto model = platform::ml::Model::load(modelPath, mc);
    const double elapsed = secondsSince(start);
    logger().info("Loaded offline Sortformer model in " + twoDecimals(elapsed) + "s " + "(computeUnits=" +
                  std::to_string(static_cast<int>(computeUnits)) + ")");
    return make(config, std::move(model), elapsed);
}

OfflineSortformerModels OfflineSortformerModels::loadFromHuggingFace(const OfflineSortformerConfig& config,
                                                                     const std::optional<fs::path>& cacheDirectory,
                                                                     ComputeUnits computeUnits,
                                                                     DownloadProgressHandler progressHandler) {
    const auto start = std::chrono::steady_clock::now();
    const fs::path directory = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    const std::string fileName = ModelNames::Sortformer::offlineBundle(config.precision);
    logger().info("Downloading offline Sortformer model: " + fileName + "...");
    auto models = ModelHub::loadModels(Repo::sortformer, {fileName}, directory, computeUnits, fileName, DownloadConfig{},
                                       std::move(progressHandler));
    auto it = models.find(fileName);
    if (it == models.end() || !it->second)
        throw SortformerError::modelLoadFailed("Failed to load offline Sortformer model from HuggingFace");
    const double elapsed = secondsSince(start);
    logger().info("Offline Sortformer model loaded from HuggingFace in " + twoDecimals(elapsed) + "s");
    return make(config, it->second, elapsed);
}

std::vector<float> OfflineSortformerModels::runOffline(const std::vector<float>& melTimeMajor,
                                                       std::int64_t validMelFrames) const {
    const std::int64_t W = config.windowMelFrames(), M = config.melFeatures;
    // Never read past the features given, whatever the caller claims.
    const std::int64_t n = std::max<std::int64_t>(
        0, std::min({W, validMelFrames, static_cast<std::int64_t>(melTimeMajor.size()) / std::max<std::int64_t>(M, 1)}));
    float* dst = melArray->dataAs<float>();
    std::fill(dst, dst + melArray->count(), 0.0f);
    for (std::int64_t t = 0; t < n; ++t)
        for (std::int64_t m = 0; m < M; ++m) dst[m * W + t] = melTimeMajor[static_cast<std::size_t>(t * M + m)];
    melLengthArray->dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(n);
    const platform::ml::DictionaryFeatureProvider inputs({{"mel", melArray}, {"mel_length", melLengthArray}});
    const auto out = mainModel->prediction(inputs);
    auto preds = out.multiArray("speaker_preds");
    if (!preds || preds->dataType() != MultiArrayDataType::float32)
        throw SortformerError::inferenceFailed("Missing speaker_preds");
    return preds->toFloats();
}

}  // namespace ostrel
