#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "speech/Shared/ANEMemoryOptimizer.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"
#include "speech/VAD/VadTypes.hpp"

namespace ostrel {

// Finds speech in 16 kHz mono audio with a recurrent voice activity model, one probability
// per 4,096-sample chunk (256 ms). The recurrent state travels in VadState values, so one
// detector serves any number of streams; model steps of one detector run one at a time.
class VadManager {
public:
    static constexpr int chunkSize = 4096;
    static constexpr int sampleRate = 16000;

    // A ready-loaded model; touches neither the network nor the cache. A null model makes
    // a detector that answers VadError::notInitialized.
    VadManager(VadConfig config, LoadedModel vadModel);
    // Loads "silero-vad-unified-256ms-v6.2.1.mlmodelc" through the model hub into
    // <base>/Models/silero-vad; the base is "Ostrel" in the user's data folder unless given.
    explicit VadManager(VadConfig config, DownloadProgressHandler progressHandler = {});
    VadManager(VadConfig config, const std::filesystem::path& modelDirectory,
               DownloadProgressHandler progressHandler = {});

    VadManager(const VadManager&) = delete;
    VadManager& operator=(const VadManager&) = delete;

    bool isAvailable() const { return vadModel_ != nullptr; }
    const VadConfig& config() const { return config_; }
    const VadConfig& currentConfig() const { return config_; }

    // One chunk: cut to 4,096 samples or extended by repeating its last sample (0 when empty).
    VadResult processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState = std::nullopt);
    // One result per 4,096-sample chunk, the state carried from chunk to chunk.
    std::vector<VadResult> processAudioSamples(std::span<const float> samples);
    std::vector<VadResult> process(std::span<const float> samples) { return processAudioSamples(samples); }
    std::vector<VadResult> process(const std::filesystem::path& audioFile);
    std::vector<VadResult> process(const platform::AudioPCMBuffer& buffer);

    // Whole recordings: padded speech segments.
    std::vector<VadSegment> segmentSpeech(std::span<const float> samples,
                                          const VadSegmentationConfig& config = VadSegmentationConfig::defaults());
    std::vector<VadSegment> segmentSpeech(const std::vector<VadResult>& results, std::int64_t totalSamples,
                                          const VadSegmentationConfig& config = VadSegmentationConfig::defaults()) const;
    std::vector<std::vector<float>> segmentSpeechAudio(
        std::span<const float> samples, const VadSegmentationConfig& config = VadSegmentationConfig::defaults());

    // Live streams: the caller threads the returned state through the chunks of one stream.
    VadStreamState makeStreamState() const { return VadStreamState::initial(); }
    VadStreamResult processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                          const VadSegmentationConfig& config = VadSegmentationConfig::defaults(),
                                          bool returnSeconds = false, int timeResolution = 1);

private:
    void loadUnifiedModel(const std::optional<std::filesystem::path>& base, DownloadProgressHandler progressHandler);
    void logInitialized(double started) const;

    AppLogger logger_{"VadManager"};
    VadConfig config_;
    AudioConverter audioConverter_;
    ANEMemoryOptimizer memoryOptimizer_;
    LoadedModel vadModel_;
    std::mutex stepMutex_;  // the pooled model inputs are shared by every step of this detector
};

}  // namespace ostrel
