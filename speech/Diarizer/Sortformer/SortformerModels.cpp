#include "speech/Diarizer/Sortformer/SortformerModels.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/ml/Model.hpp"
#include "speech/Diarizer/Sortformer/SortformerError.hpp"
#include "speech/Shared/ANEMemoryOptimizer.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/Shared/SystemInfo.hpp"

namespace fs = std::filesystem;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger l("SortformerModels");
    return l;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string twoDecimals(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::uint64_t readPhysicalMemory(const SortformerModels::PhysicalMemoryReader& reader) {
    return reader ? reader() : SystemInfo::currentHostFacts().physicalMemoryBytes;
}

void fill(MultiArray& array, const std::vector<float>& source) {
    if (array.dataType() != MultiArrayDataType::float32) return;
    float* dst = array.dataAs<float>();
    const std::size_t total = static_cast<std::size_t>(array.count());
    const std::size_t n = std::min(total, source.size());
    if (n) std::memcpy(dst, source.data(), n * sizeof(float));
    std::fill(dst + n, dst + total, 0.0f);
}

void setLength(MultiArray& array, std::int64_t value) {
    array.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(value);
}

std::shared_ptr<MultiArray> output(const platform::ml::DictionaryFeatureProvider& out, const char* name,
                                   MultiArrayDataType type) {
    auto a = out.multiArray(name);
    if (!a || a->dataType() != type) return nullptr;
    return a;
}

}  // namespace

std::optional<std::int64_t> parseMetadataInteger(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    std::uint64_t v = 0;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    if (negative) return v == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
    return static_cast<std::int64_t>(v);
}

SortformerModels SortformerModels::make(const SortformerConfig& c, LoadedModel main, double compilationDuration) {
    SortformerModels m;
    m.mainModel = std::move(main);
    m.compilationDuration = compilationDuration;
    m.memoryOptimizer = std::make_shared<ANEMemoryOptimizer>();
    auto& opt = *m.memoryOptimizer;
    m.chunkArray = opt.createAlignedArray({1, c.chunkMelFrames(), c.melFeatures}, MultiArrayDataType::float32);
    m.chunkLengthArray = opt.createAlignedArray({1}, MultiArrayDataType::int32);
    m.fifoArray = opt.createAlignedArray({1, c.fifoLen, c.preEncoderDims}, MultiArrayDataType::float32);
    m.fifoLengthArray = opt.createAlignedArray({1}, MultiArrayDataType::int32);
    m.spkcacheArray = opt.createAlignedArray({1, c.spkcacheLen, c.preEncoderDims}, MultiArrayDataType::float32);
    m.spkcacheLengthArray = opt.createAlignedArray({1}, MultiArrayDataType::int32);
    return m;
}

ComputeUnits SortformerModels::recommendedComputeUnits(const SortformerConfig& config,
                                                       const PhysicalMemoryReader& physicalMemory) {
    using ModelNames::Sortformer::Variant;
    const bool large = config.modelVariant &&
                       (*config.modelVariant == Variant::highContextV2 || *config.modelVariant == Variant::highContextV2_1);
    if (!large || config.precision != ModelNames::Sortformer::ModelPrecision::fp16) return ComputeUnits::all;
    const double gib = static_cast<double>(readPhysicalMemory(physicalMemory)) / 1073741824.0;
    if (gib >= 8.0) return ComputeUnits::all;
    char memory[32];
    std::snprintf(memory, sizeof memory, "%.1f", gib);
    logger().warning("Loading large fp16 " + toString(*config.modelVariant) + " head on a " + memory +
                     "GB device with .cpuOnly to avoid the multi-minute ANE compile hang" +
                     ". Use SortformerConfig.precision = .palettized for an ANE-friendly ~330MB build, or pass "
                     "computeUnits explicitly to override.");
    return ComputeUnits::cpuOnly;
}

ModelConfiguration SortformerModels::defaultConfiguration(const platform::Environment& environment) {
    ModelConfiguration c;
    c.allowLowPrecisionAccumulationOnGPU = true;
    c.computeUnits = environment.value("CI") ? ComputeUnits::cpuAndNeuralEngine : ComputeUnits::all;
    return c;
}

SortformerModels SortformerModels::load(const SortformerConfig& config, const fs::path& mainModelPath,
                                        std::optional<ComputeUnits> computeUnits,
                                        const PhysicalMemoryReader& physicalMemory) {
    logger().info("Loading Sortformer models from local paths (combined pipeline mode)");
    const auto start = std::chrono::steady_clock::now();
    logger().info("Compiling main model...");
    ModelConfiguration mc;
    mc.computeUnits = computeUnits ? *computeUnits : recommendedComputeUnits(config, physicalMemory);
    auto model = platform::ml::Model::load(mainModelPath, mc);
    logger().info("Loaded main Sortformer model (computeUnits=" + std::to_string(static_cast<int>(mc.computeUnits)) + ")");
    const double elapsed = secondsSince(start);
    logger().info("Models loaded in " + twoDecimals(elapsed) + "s");
    return make(config, std::move(model), elapsed);
}

SortformerModels SortformerModels::loadFromHuggingFace(const SortformerConfig& config,
                                                       const std::optional<fs::path>& cacheDirectory,
                                                       std::optional<ComputeUnits> computeUnits,
                                                       DownloadProgressHandler progressHandler,
                                                       const PhysicalMemoryReader& physicalMemory) {
    logger().info("Loading Sortformer models from HuggingFace...");
    const auto start = std::chrono::steady_clock::now();
    const fs::path directory = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    if (!config.modelVariant) throw SortformerError::modelLoadFailed("Unsupported Sortformer configuration");
    const std::string fileName = ModelNames::Sortformer::fileName(*config.modelVariant, config.precision);
    logger().info("Downloading Sortformer models from HuggingFace from bundle: " + fileName + "...");
    const ComputeUnits units = computeUnits ? *computeUnits : recommendedComputeUnits(config, physicalMemory);
    auto models = ModelHub::loadModels(Repo::sortformer, {fileName}, directory, units, fileName, DownloadConfig{},
                                       std::move(progressHandler));
    auto it = models.find(fileName);
    if (it == models.end() || !it->second)
        throw SortformerError::modelLoadFailed("Failed to load Sortformer models from HuggingFace");
    const double elapsed = secondsSince(start);
    logger().info("Sortformer models loaded from HuggingFace in " + twoDecimals(elapsed) + "s");
    return make(config, it->second, elapsed);
}

std::optional<SortformerModels::EmbeddedConfig> SortformerModels::embeddedConfig() const {
    if (!mainModel) return std::nullopt;
    const auto& meta = mainModel->description().metadata;
    std::int64_t values[5];
    const char* keys[5] = {"chunk_len", "chunk_left_context", "chunk_right_context", "fifo_len", "spkcache_len"};
    for (int i = 0; i < 5; ++i) {
        auto it = meta.find(keys[i]);
        if (it == meta.end()) return std::nullopt;
        auto v = parseMetadataInteger(it->second);
        if (!v) return std::nullopt;
        values[i] = *v;
    }
    return EmbeddedConfig{values[0], values[1], values[2], values[3], values[4]};
}

SortformerModels::MainModelOutput SortformerModels::runMainModel(const std::vector<float>& chunk,
                                                                 std::int64_t chunkLength,
                                                                 const std::vector<float>& spkcache,
                                                                 std::int64_t spkcacheLength,
                                                                 const std::vector<float>& fifo,
                                                                 std::int64_t fifoLength,
                                                                 const SortformerConfig&) const {
    fill(*chunkArray, chunk);
    fill(*fifoArray, fifo);
    fill(*spkcacheArray, spkcache);
    setLength(*chunkLengthArray, chunkLength);
    setLength(*fifoLengthArray, fifoLength);
    setLength(*spkcacheLengthArray, spkcacheLength);
    const platform::ml::DictionaryFeatureProvider inputs({
        {"chunk", chunkArray},
        {"chunk_lengths", chunkLengthArray},
        {"spkcache", spkcacheArray},
        {"spkcache_lengths", spkcacheLengthArray},
        {"fifo", fifoArray},
        {"fifo_lengths", fifoLengthArray},
    });
    const auto out = mainModel->prediction(inputs);

    MainModelOutput result;
    auto preds = output(out, "speaker_preds_out", MultiArrayDataType::float32);
    if (!preds) preds = output(out, "speaker_preds", MultiArrayDataType::float32);
    if (!preds) throw SortformerError::inferenceFailed("Missing speaker_preds or speaker_preds_out");
    result.predictions = preds->toFloats();

    bool haveLength = false;
    for (const char* name : {"chunk_pre_encoder_lengths_out", "chunk_pre_encoder_lengths"}) {
        auto a = output(out, name, MultiArrayDataType::int32);
        if (!a || a->count() == 0) continue;
        result.chunkLength = static_cast<std::int64_t>((*a)[0]);
        haveLength = true;
        break;
    }
    if (!haveLength) throw SortformerError::inferenceFailed("Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out");

    auto embs = output(out, "chunk_pre_encoder_embs_out", MultiArrayDataType::float32);
    if (!embs) embs = output(out, "chunk_pre_encoder_embs", MultiArrayDataType::float32);
    if (!embs) embs = output(out, "chunk_pre_encoder_embs_out", MultiArrayDataType::float16);
    if (!embs) throw SortformerError::inferenceFailed("Missing chunk_pre_encoder_embs_out");
    result.chunkEmbeddings = embs->toFloats();
    return result;
}

}  // namespace ostrel
