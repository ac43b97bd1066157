#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "speech/Diarizer/Core/DiarizerTypes.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerConfig.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerModels.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerTypes.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioSampleSource.hpp"

namespace ostrel {

// The hand-over between preparation (segmentation and embeddings) and clustering.
struct PreparedDiarization {
    std::shared_ptr<const AudioSampleSource> audioSource;
    SegmentationOutput segmentation;
    std::vector<TimedEmbedding> timedEmbeddings;
    double audioLoadingSeconds = 0;
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    double prepareWallSeconds = 0;

    std::int64_t embeddingCount() const { return static_cast<std::int64_t>(timedEmbeddings.size()); }
    std::int64_t segmentationChunkCount() const { return segmentation.numChunks; }
};

// Whole-file speaker diarization: overlapping windows are segmented while a second worker
// embeds the local speakers of each window as it arrives; the embeddings are then clustered
// (agglomerative warm start, VBx, optional speaker-count limits) and rebuilt into turns.
// Not synchronised: one caller at a time.
class OfflineDiarizerManager {
public:
    // (segmentation chunks handed over so far, expected chunks); called from a worker thread.
    using ProgressCallback = std::function<void(std::int64_t, std::int64_t)>;

    explicit OfflineDiarizerManager(OfflineDiarizerConfig config);

    // Obtains, loads and warms the model set from the models directory (the hub cache by
    // default); a failed load fetches a fresh copy of the repository beside the cache, swaps
    // in what the repository publishes and loads once more, and the second failure is
    // thrown. A forced reload swaps in a fresh copy first. Offline, nothing is replaced.
    void prepareModels(const std::optional<std::filesystem::path>& directory = std::nullopt,
                       const std::optional<ModelConfiguration>& configuration = std::nullopt,
                       bool forceRedownload = false);
    // Loads and warms the model set from a folder the user named, as it stands: no
    // download, no recovery, nothing removed; the error names the file at fault.
    void prepareModelsFromFolder(const std::filesystem::path& folder,
                                 const std::optional<ModelConfiguration>& configuration = std::nullopt);
    // Installs a loaded model set, without warm-up.
    void initialize(OfflineDiarizerModels models);
    bool hasModels() const { return models_.has_value(); }
    const OfflineDiarizerConfig& config() const { return config_; }

    DiarizationResult process(const std::vector<float>& audio, const ProgressCallback& progress = {},
                              std::stop_token stop = {});
    // Converts the file into a temporary memory-mapped source, removed again on every path.
    DiarizationResult process(const std::filesystem::path& file, const ProgressCallback& progress = {},
                              std::stop_token stop = {});
    DiarizationResult process(std::shared_ptr<const AudioSampleSource> audioSource, double audioLoadingSeconds,
                              const ProgressCallback& progress = {}, std::stop_token stop = {});

    PreparedDiarization prepare(const std::vector<float>& audio, const ProgressCallback& progress = {},
                                std::stop_token stop = {});
    // Throws the configuration's error first; then the first failure of either worker (the
    // other one is stopped), or OfflineDiarizationError.
    PreparedDiarization prepare(std::shared_ptr<const AudioSampleSource> audioSource, double audioLoadingSeconds,
                                const ProgressCallback& progress = {}, std::stop_token stop = {});

    // Clustering, reconstruction, speaker table, optional export and chunk embeddings.
    DiarizationResult cluster(const PreparedDiarization& prepared) const;

private:
    void replaceDiarizerRepo(const std::filesystem::path& directory) const;
    void prewarmModelsIfNeeded(const OfflineDiarizerModels& models) const;
    void exportEmbeddings(const std::vector<TimedEmbedding>& embeddings, const std::vector<std::int64_t>& assignments,
                          const std::string& path) const;

    AppLogger logger_{"OfflineDiarizer"};
    OfflineDiarizerConfig config_;
    std::optional<OfflineDiarizerModels> models_;
};

}  // namespace ostrel
