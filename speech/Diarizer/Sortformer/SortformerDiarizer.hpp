#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/Diarizer/Diarizer.hpp"
#include "speech/Diarizer/EnrollmentRefusal.hpp"
#include "speech/Diarizer/Sortformer/SortformerConfig.hpp"
#include "speech/Diarizer/Sortformer/SortformerModels.hpp"
#include "speech/Diarizer/Sortformer/SortformerStateUpdater.hpp"
#include "speech/Diarizer/Sortformer/SortformerStreamingState.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

class AudioMelSpectrogram;

// Who of up to four speakers talks in every 80 ms frame of a live stream, with the streaming
// Sortformer model. Audio of any rate goes in; it becomes 16 kHz samples, then log-mel frames,
// then overlapping chunks (left context, core, right context), each run once with the speaker
// cache and FIFO; the core's probabilities reach the timeline as finalized frames and the right
// context's as tentative ones. One lock serialises every public operation (model runs included);
// the timeline's own lock is only taken inside it.
class SortformerDiarizer final : public Diarizer {
public:
    SortformerDiarizer(SortformerConfig config, DiarizerTimelineConfig timelineConfig);
    ~SortformerDiarizer() override;

    // Loads a local model folder and installs it. A model whose embedded geometry differs from
    // the configuration is refused with SortformerError(configurationError); nothing is installed.
    void initialize(const std::filesystem::path& mainModelPath, std::optional<ComputeUnits> computeUnits = std::nullopt);
    void initialize(const SortformerModels& models);

    const SortformerConfig& config() const { return config_; }
    SortformerStreamingState state() const;

    bool isAvailable() const override;
    std::int64_t numFramesProcessed() const override;
    std::optional<std::int64_t> targetSampleRate() const override { return config_.sampleRate; }
    std::optional<double> modelFrameHz() const override {
        return 1.0 / static_cast<double>(config_.frameDurationSeconds());
    }
    std::optional<std::int64_t> numSpeakers() const override { return config_.numSpeakers; }
    std::shared_ptr<DiarizerTimeline> timeline() const override;

    void addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate = std::nullopt) override;
    // Runs every chunk the buffered features allow. A model, state or timeline error leaves the
    // stream as it was before the call (state, features and counters), so no audio is lost and
    // the same chunks run again on the next call.
    std::optional<DiarizerTimelineUpdate> process() override;
    std::optional<DiarizerTimelineUpdate> process(std::span<const float> samples,
                                                  std::optional<double> sourceSampleRate) override;
    std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                      std::optional<double> sourceSampleRate,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      ProgressCallback progressCallback) override;
    std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFileURL,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      ProgressCallback progressCallback) override;
    void reset() override;
    void cleanup() override;
    // Runs a recording of one person through the stream so the cache holds the voice and names
    // the slot the model gave it. An enrolment that names nobody, or fails, puts everything back
    // exactly as it was: speaker cache and FIFO, timeline, feature stream and frame count.
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> samples,
                                                   std::optional<double> sourceSampleRate,
                                                   const std::optional<std::string>& named,
                                                   bool overwritingAssignedSpeakerName) override;
    std::optional<DiarizerTimelineUpdate> finalizeSession() override;
    // Why the latest enrolment named nobody; none after one that named a speaker, or failed.
    std::optional<EnrollmentRefusal> lastEnrollmentRefusal() const { return lastEnrollmentRefusal_; }

private:
    // Everything a failed call puts back.
    struct Checkpoint {
        SortformerStreamingState state;
        std::vector<float> audioBuffer;
        float lastAudioSample = 0;
        std::int64_t melFramesEmitted = 0;
        bool melInputExhausted = false;
        bool warnedDroppedAudio = false;
        std::vector<float> featureBuffer;
        std::int64_t startFeat = 0;
        std::int64_t diarizerChunkIndex = 0;
        std::int64_t numFramesProcessed = 0;
        std::int64_t realSamplesReceived = 0;
        bool finalized = false;
    };
    struct Chunk {
        std::vector<float> features;
        std::int64_t frames = 0;
        std::int64_t leftOffset = 0;  // mel frames of left context actually in the chunk
    };

    std::vector<float> normalized(std::span<const float> samples, std::optional<double> sourceSampleRate) const;
    void install(const SortformerModels& models);
    void checkGeometry(const SortformerModels& models) const;
    Checkpoint checkpointLocked() const;
    void restoreLocked(Checkpoint&& checkpoint);
    void resetMelStreamLocked();
    void resetBuffersLocked(bool keepingSpeakers);
    bool addAudioLocked(std::span<const float> samples);
    void emitMelFramesLocked(std::int64_t count);
    void padAndEmitRemainingMelLocked();
    bool chunkReadyLocked() const;
    std::optional<Chunk> getNextChunkFeaturesLocked();
    std::optional<DiarizerChunkResult> makeStreamingChunkLocked();
    std::optional<DiarizerTimelineUpdate> processLocked();
    std::shared_ptr<DiarizerTimeline> processCompleteLocked(const std::vector<float>& samples,
                                                            std::optional<bool> keepingEnrolledSpeakers,
                                                            bool finalizeOnCompletion,
                                                            const ProgressCallback& progressCallback);
    std::shared_ptr<DiarizerSpeaker> enrollLocked(const std::vector<float>& samples, const std::optional<std::string>& named,
                                                  bool overwriting, const std::string& namePart);

    mutable std::mutex lock_;
    std::shared_ptr<DiarizerTimeline> timeline_;
    SortformerStreamingState state_;
    std::int64_t numFramesProcessed_ = 0;
    std::int64_t realSamplesReceived_ = 0;
    bool finalized_ = false;
    std::optional<EnrollmentRefusal> lastEnrollmentRefusal_;
    const SortformerConfig config_;
    AppLogger logger_{"SortformerDiarizerPipeline"};
    SortformerStateUpdater stateUpdater_;
    std::optional<SortformerModels> models_;
    std::unique_ptr<AudioMelSpectrogram> melSpectrogram_;
    std::vector<float> audioBuffer_;
    float lastAudioSample_ = 0;
    std::int64_t melFramesEmitted_ = 0;
    bool melInputExhausted_ = false;
    bool warnedDroppedAudio_ = false;
    std::vector<float> featureBuffer_;
    std::int64_t startFeat_ = 0;
    std::int64_t diarizerChunkIndex_ = 0;
};

}  // namespace ostrel
