#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "speech/Diarizer/Diarizer.hpp"
#include "speech/Diarizer/EnrollmentRefusal.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDFeatureProvider.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDModel.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

// Who speaks when, with an LS-EEND model: audio goes into the feature provider, every whole
// chunk is run through the model and the probabilities of all chunks of one call reach the
// timeline as finalized frames. Meant for one caller at a time; the provider, the model and the
// timeline each guard their own data.
class LSEENDDiarizer final : public Diarizer {
public:
    // No model; the timeline from the configuration, or the default one for 1 speaker and 0.1 s frames.
    explicit LSEENDDiarizer(std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);
    // Installs the model; the configuration takes the model's speaker count and frame duration.
    LSEENDDiarizer(std::shared_ptr<LSEENDModel> model, std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);

    // Loads the variant's model for the step size from the hub (default folder, CPU only) and installs it.
    static std::unique_ptr<LSEENDDiarizer> fromHub(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                                                   std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);

    void initialize(std::shared_ptr<LSEENDModel> model);
    void initialize(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                    const std::optional<std::filesystem::path>& cacheDirectory = std::nullopt,
                    ComputeUnits computeUnits = ComputeUnits::cpuOnly, DownloadProgressHandler progressHandler = {});

    bool isAvailable() const override { return isAvailable_; }
    std::int64_t numFramesProcessed() const override { return timeline_->numFinalizedFrames(); }
    std::optional<std::int64_t> targetSampleRate() const override { return targetSampleRate_; }
    std::optional<double> modelFrameHz() const override { return modelFrameHz_; }
    std::optional<std::int64_t> numSpeakers() const override { return numSpeakers_; }
    std::shared_ptr<DiarizerTimeline> timeline() const override { return timeline_; }
    void setTimeline(std::shared_ptr<DiarizerTimeline> timeline) { timeline_ = std::move(timeline); }
    std::int64_t framesFedToModel() const { return framesFedToModel_; }
    const LSEENDFeatureProvider* session() const { return session_.get(); }

    void addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate = std::nullopt) override;
    // A provider, model or timeline error puts the provider (queues, normalisation, recurrent
    // state) and the frame count back as they were before the call, so its audio runs again.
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
    // An enrolment that names nobody, or fails, restores the provider (with its recurrent state),
    // the timeline and the frame count exactly as they were.
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> samples,
                                                   std::optional<double> sourceSampleRate,
                                                   const std::optional<std::string>& named,
                                                   bool overwritingAssignedSpeakerName) override;
    std::optional<DiarizerTimelineUpdate> finalizeSession() override;
    // Why the latest enrolment named nobody; none after one that named a speaker, or failed.
    std::optional<EnrollmentRefusal> lastEnrollmentRefusal() const { return lastEnrollmentRefusal_; }

private:
    std::optional<DiarizerTimelineUpdate> flush(bool recordFrames, const ProgressCallback& progressCallback);
    std::optional<DiarizerTimelineUpdate> flushUnguarded(bool recordFrames, const ProgressCallback& progressCallback);
    void installFigures(const LSEENDMetadata& metadata);
    std::shared_ptr<DiarizerTimeline> processCompleteBody(const std::function<void()>& addSamples,
                                                          std::optional<bool> keepingEnrolledSpeakers,
                                                          bool finalizeOnCompletion,
                                                          const ProgressCallback& progressCallback);

    std::shared_ptr<LSEENDModel> model_;
    std::unique_ptr<LSEENDFeatureProvider> session_;
    std::shared_ptr<DiarizerTimeline> timeline_;
    bool isAvailable_ = false;
    std::optional<std::int64_t> targetSampleRate_;
    std::optional<double> modelFrameHz_;
    std::optional<std::int64_t> numSpeakers_;
    std::int64_t framesFedToModel_ = 0;
    DiarizerTimelineConfig timelineConfig_;
    bool finalized_ = false;
    std::optional<EnrollmentRefusal> lastEnrollmentRefusal_;
    AppLogger logger_{"LSEENDDiarizer"};
};

}  // namespace ostrel
