#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "speech/Diarizer/DiarizerTimeline.hpp"
#include "speech/Diarizer/Sortformer/Offline/OfflineSortformerConfig.hpp"
#include "speech/Diarizer/Sortformer/Offline/OfflineSortformerModels.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

class AudioMelSpectrogram;

// Who speaks when in a whole recording, with the offline Sortformer model: features once for
// the recording, overlapping 30.72 s windows, each window's speaker columns aligned to the
// earlier windows over the overlap, everything merged into one matrix and handed to a new
// timeline. One lock covers the installed models and the whole of each run.
class OfflineSortformerDiarizer {
public:
    explicit OfflineSortformerDiarizer(OfflineSortformerConfig config = OfflineSortformerConfig::offlineV2_1(),
                                       std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);
    ~OfflineSortformerDiarizer();

    const OfflineSortformerConfig& config() const { return config_; }
    bool isAvailable() const;

    void initialize(const std::filesystem::path& modelPath, ComputeUnits computeUnits);
    void initializeFromHuggingFace(ComputeUnits computeUnits, DownloadProgressHandler progressHandler = {});
    void initialize(const OfflineSortformerModels& models);

    std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                      std::optional<double> sourceSampleRate = std::nullopt);
    std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFileURL);

private:
    AppLogger logger_{"OfflineSortformerDiarizer"};
    OfflineSortformerConfig config_;
    DiarizerTimelineConfig timelineConfig_;
    std::unique_ptr<AudioMelSpectrogram> melSpectrogram_;
    mutable std::mutex lock_;
    std::optional<OfflineSortformerModels> models_;
};

}  // namespace ostrel
