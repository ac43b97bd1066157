#include "speech/Diarizer/LS-EEND/LSEENDDiarizer.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "speech/Diarizer/LS-EEND/LSEENDError.hpp"

namespace ostrel {

namespace {
DiarizerTimelineConfig configFor(std::optional<DiarizerTimelineConfig> given, const LSEENDMetadata* metadata) {
    DiarizerTimelineConfig c = given ? *given : DiarizerTimelineConfig::defaultConfig(1, 0.1f);
    if (metadata) {
        c.numSpeakers = metadata->maxSpeakers;
        c.frameDurationSeconds = metadata->frameDurationSeconds;
    }
    return c;
}
}  // namespace

LSEENDDiarizer::LSEENDDiarizer(std::optional<DiarizerTimelineConfig> timelineConfig)
    : timeline_(std::make_shared<DiarizerTimeline>(configFor(timelineConfig, nullptr))),
      timelineConfig_(configFor(timelineConfig, nullptr)) {}

LSEENDDiarizer::LSEENDDiarizer(std::shared_ptr<LSEENDModel> model, std::optional<DiarizerTimelineConfig> timelineConfig)
    : timelineConfig_(configFor(timelineConfig, &model->metadata())) {
    session_ = std::make_unique<LSEENDFeatureProvider>(model->metadata());
    timeline_ = std::make_shared<DiarizerTimeline>(timelineConfig_);
    model_ = std::move(model);
    installFigures(model_->metadata());
}

std::unique_ptr<LSEENDDiarizer> LSEENDDiarizer::fromHub(ModelNames::LSEEND::Variant variant,
                                                        ModelNames::LSEEND::StepSize stepSize,
                                                        std::optional<DiarizerTimelineConfig> timelineConfig) {
    return std::make_unique<LSEENDDiarizer>(
        LSEENDModel::loadFromHuggingFace(variant, stepSize, std::nullopt, ComputeUnits::cpuOnly), timelineConfig);
}

void LSEENDDiarizer::installFigures(const LSEENDMetadata& m) {
    targetSampleRate_ = m.sampleRate;
    modelFrameHz_ = 1.0 / static_cast<double>(m.frameDurationSeconds);
    numSpeakers_ = m.maxSpeakers;
    isAvailable_ = true;
}

void LSEENDDiarizer::initialize(std::shared_ptr<LSEENDModel> model) {
    auto provider = std::make_unique<LSEENDFeatureProvider>(model->metadata());
    auto config = timelineConfig_;
    config.numSpeakers = model->metadata().maxSpeakers;
    config.frameDurationSeconds = model->metadata().frameDurationSeconds;
    auto timeline = std::make_shared<DiarizerTimeline>(config);
    model_ = std::move(model);
    session_ = std::move(provider);
    timelineConfig_ = config;
    timeline_ = std::move(timeline);
    installFigures(model_->metadata());
    session_->reset();
    framesFedToModel_ = 0;
    finalized_ = false;
}

void LSEENDDiarizer::initialize(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                                const std::optional<std::filesystem::path>& cacheDirectory, ComputeUnits computeUnits,
                                DownloadProgressHandler progressHandler) {
    initialize(LSEENDModel::loadFromHuggingFace(variant, stepSize, cacheDirectory, computeUnits, std::move(progressHandler)));
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::flushUnguarded(bool recordFrames,
                                                                     const ProgressCallback& progressCallback) {
    const auto& m = model_->metadata();
    const std::int64_t samplesPerChunk = m.hopLength * m.subsampling * m.chunkSize;
    const std::int64_t counted = session_->readyChunks();
    const std::int64_t total = counted * samplesPerChunk;
    std::vector<float> probabilities;
    probabilities.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, counted * m.maxSpeakers * m.chunkSize)));
    std::int64_t done = 0;
    while (LSEENDInput* input = session_->emitNextChunk()) {
        if (recordFrames) {
            input->warmupFrames = std::max<std::int64_t>(0, std::min(m.chunkSize, m.convDelay - framesFedToModel_));
            framesFedToModel_ += m.chunkSize;
        }
        const auto rows = model_->predict(*input);
        probabilities.insert(probabilities.end(), rows.begin(), rows.end());
        ++done;
        if (progressCallback) progressCallback(done * samplesPerChunk, total, done);
    }
    if (probabilities.empty()) return std::nullopt;
    return timeline_->addPredictions(probabilities, {});
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::flush(bool recordFrames, const ProgressCallback& progressCallback) {
    if (!session_ || !model_) throw LSEENDError::notInitialized();
    if (session_->readyChunks() == 0) return std::nullopt;
    // Nothing reaches the timeline unless the whole run succeeds, so the provider is what to put back.
    auto snapshot = session_->takeSnapshot();
    const auto frames = framesFedToModel_;
    try {
        return flushUnguarded(recordFrames, progressCallback);
    } catch (...) {
        session_->rollback(snapshot, false);
        framesFedToModel_ = frames;
        throw;
    }
}

void LSEENDDiarizer::addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) {
    if (samples.empty()) return;
    if (!session_) throw LSEENDError::notInitialized();
    session_->enqueueAudio(samples, sourceSampleRate, true);
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process() { return flush(true, {}); }

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process(std::span<const float> samples,
                                                             std::optional<double> sourceSampleRate) {
    addAudio(samples, sourceSampleRate);
    return process();
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::finalizeSession() {
    if (finalized_) return std::nullopt;
    if (!session_) throw LSEENDError::notInitialized();
    session_->drainRightContextWithSilence(true);
    auto update = flush(true, {});
    timeline_->finalize();
    finalized_ = true;
    return update;
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processCompleteBody(const std::function<void()>& addSamples,
                                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                                      bool finalizeOnCompletion,
                                                                      const ProgressCallback& progressCallback) {
    if (!session_ || !model_) throw LSEENDError::notInitialized();
    const bool keep = keepingEnrolledSpeakers ? *keepingEnrolledSpeakers : !timeline_->hasSegments();
    session_->reset();
    framesFedToModel_ = 0;
    finalized_ = false;
    timeline_->reset(keep);
    addSamples();
    if (finalizeOnCompletion) session_->drainRightContextWithSilence(true);
    flush(true, progressCallback);
    if (finalizeOnCompletion) {
        timeline_->finalize();
        finalized_ = true;
    }
    return timeline_;
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(std::span<const float> samples,
                                                                  std::optional<double> sourceSampleRate,
                                                                  std::optional<bool> keepingEnrolledSpeakers,
                                                                  bool finalizeOnCompletion,
                                                                  ProgressCallback progressCallback) {
    return processCompleteBody([&] { addAudio(samples, sourceSampleRate); }, keepingEnrolledSpeakers,
                               finalizeOnCompletion, progressCallback);
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(const std::filesystem::path& audioFileURL,
                                                                  std::optional<bool> keepingEnrolledSpeakers,
                                                                  bool finalizeOnCompletion,
                                                                  ProgressCallback progressCallback) {
    return processCompleteBody([&] { session_->enqueueAudioFile(audioFileURL); }, keepingEnrolledSpeakers,
                               finalizeOnCompletion, progressCallback);
}

void LSEENDDiarizer::reset() {
    if (session_) session_->reset();
    framesFedToModel_ = 0;
    finalized_ = false;
    timeline_->reset(false);
}

void LSEENDDiarizer::cleanup() {
    if (session_) session_->reset();
    framesFedToModel_ = 0;
    finalized_ = false;
    model_.reset();
    session_.reset();
    modelFrameHz_.reset();
    numSpeakers_.reset();
    targetSampleRate_.reset();
    isAvailable_ = false;
}

std::shared_ptr<DiarizerSpeaker> LSEENDDiarizer::enrollSpeaker(std::span<const float> samples,
                                                               std::optional<double> sourceSampleRate,
                                                               const std::optional<std::string>& named,
                                                               bool overwritingAssignedSpeakerName) {
    if (!session_) throw LSEENDError::notInitialized();
    lastEnrollmentRefusal_.reset();
    const auto providerSnapshot = session_->takeSnapshot();
    const auto timelineSnapshot = timeline_->takeSnapshot();
    const auto frames = framesFedToModel_;
    auto restore = [&] {
        session_->rollback(providerSnapshot, false);
        timeline_->rollback(timelineSnapshot, false);
        framesFedToModel_ = frames;
    };
    try {
        if (timeline_->hasSegments())
            logger_.warning("Enrolling speaker mid session. The timeline will be reset if successful.");
        session_->drainRightContextWithSilence(true);
        flush(true, {});
        std::set<std::int64_t> taken;
        for (const auto& [slot, speaker] : timeline_->speakers())
            if (!named || speaker->name()) taken.insert(slot);

        session_->enqueueAudio(samples, sourceSampleRate, false);
        session_->drainRightContextWithSilence(true);
        const auto update = flush(false, {});
        if (!update || update->finalizedSegments.empty()) {
            restore();
            lastEnrollmentRefusal_ = EnrollmentRefusal{};
            return nullptr;
        }
        std::map<std::int64_t, float> score;
        for (const auto* list : {&update->finalizedSegments, &update->tentativeSegments})
            for (const auto& s : *list)
                score[s.speakerIndex] += s.activity * static_cast<float>(s.endFrame - s.startFrame);
        std::optional<std::int64_t> choice;
        for (const auto& [slot, value] : score) {
            if (!choice) {
                choice = slot;
                continue;
            }
            const bool choiceTaken = taken.count(*choice) > 0, slotTaken = taken.count(slot) > 0;
            if ((choiceTaken && !slotTaken) || (choiceTaken == slotTaken && value > score[*choice])) choice = slot;
        }
        const bool free = taken.count(*choice) == 0;
        if (overwritingAssignedSpeakerName || !named || free) {
            if (auto speaker = timeline_->upsertSpeaker(named, *choice)) {
                timeline_->reset(true);
                framesFedToModel_ = 0;
                finalized_ = false;
                return speaker;
            }
        } else {
            const auto speakers = timeline_->speakers();
            const auto it = speakers.find(*choice);
            lastEnrollmentRefusal_ = EnrollmentRefusal{EnrollmentRefusal::Reason::matchedNamedSpeaker, *choice,
                                                       it != speakers.end() ? it->second->name().value_or("") : ""};
        }
        restore();
        return nullptr;
    } catch (...) {
        restore();
        lastEnrollmentRefusal_.reset();
        throw;
    }
}

}  // namespace ostrel
