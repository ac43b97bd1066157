#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Environment.hpp"
#include "platform/ml/MultiArray.hpp"
#include "speech/Diarizer/Sortformer/SortformerConfig.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

class ANEMemoryOptimizer;

// The streaming Sortformer model with the six input arrays it reuses for every step. Copies
// share the model and the arrays; the owner serialises steps.
struct SortformerModels {
    // The streaming geometry a model was exported with.
    struct EmbeddedConfig {
        std::int64_t chunkLen = 0, chunkLeftContext = 0, chunkRightContext = 0, fifoLen = 0, spkcacheLen = 0;
        bool operator==(const EmbeddedConfig&) const = default;
    };
    struct MainModelOutput {
        std::vector<float> predictions;
        std::vector<float> chunkEmbeddings;
        std::int64_t chunkLength = 0;  // valid pre-encoder frames of the chunk
    };
    // The machine's physical memory in bytes.
    using PhysicalMemoryReader = std::function<std::uint64_t()>;

    LoadedModel mainModel;
    double compilationDuration = 0;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    std::shared_ptr<platform::ml::MultiArray> chunkArray, chunkLengthArray, fifoArray, fifoLengthArray, spkcacheArray,
        spkcacheLengthArray;

    // Allocates the arrays for the configuration's geometry.
    static SortformerModels make(const SortformerConfig& config, LoadedModel main, double compilationDuration);
    // A local model folder; compute units from recommendedComputeUnits when none are given.
    static SortformerModels load(const SortformerConfig& config, const std::filesystem::path& mainModelPath,
                                 std::optional<ComputeUnits> computeUnits = std::nullopt,
                                 const PhysicalMemoryReader& physicalMemory = {});
    // From the model hub into cacheDirectory (Application Support + "Ostrel/Models" when none),
    // with one purge-and-re-download recovery. Throws SortformerError(modelLoadFailed) for a
    // configuration without a variant, before any download.
    static SortformerModels loadFromHuggingFace(const SortformerConfig& config,
                                                const std::optional<std::filesystem::path>& cacheDirectory = std::nullopt,
                                                std::optional<ComputeUnits> computeUnits = std::nullopt,
                                                DownloadProgressHandler progressHandler = {},
                                                const PhysicalMemoryReader& physicalMemory = {});

    // CPU only for the fp16 high-context variants on machines under 8 GiB, else all units.
    static ComputeUnits recommendedComputeUnits(const SortformerConfig& config,
                                                const PhysicalMemoryReader& physicalMemory = {});
    static ModelConfiguration defaultConfiguration(const platform::Environment& environment = platform::Environment::process());

    // The geometry from the model's metadata, or none when any of its five keys is missing or not an integer.
    std::optional<EmbeddedConfig> embeddedConfig() const;

    // One step: fills the arrays (cut or zero-padded to their sizes), runs the model and reads
    // the speaker probabilities, the chunk's embeddings and its valid frame count.
    MainModelOutput runMainModel(const std::vector<float>& chunk, std::int64_t chunkLength,
                                 const std::vector<float>& spkcache, std::int64_t spkcacheLength,
                                 const std::vector<float>& fifo, std::int64_t fifoLength,
                                 const SortformerConfig& config) const;
};

// "chunk_len" and the like as the model metadata writes them: an optional sign and digits only.
std::optional<std::int64_t> parseMetadataInteger(const std::string& text);

}  // namespace ostrel
