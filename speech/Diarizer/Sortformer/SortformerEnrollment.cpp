// Speaker enrolment and whole-recording runs of the streaming Sortformer diarizer.
#include <cstdio>
#include <iostream>
#include <map>
#include <set>

#include "speech/Diarizer/Sortformer/SortformerDiarizer.hpp"
#include "speech/Diarizer/Sortformer/SortformerError.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

namespace ostrel {

std::shared_ptr<DiarizerSpeaker> SortformerDiarizer::enrollSpeaker(std::span<const float> samples,
                                                                   std::optional<double> sourceSampleRate,
                                                                   const std::optional<std::string>& named,
                                                                   bool overwritingAssignedSpeakerName) {
    const std::string namePart = named ? "named '" + *named + "'" : "(no name)";
    lastEnrollmentRefusal_.reset();
    if (samples.empty()) {
        logger_.warning("Failed to enroll speaker " + namePart + " because no speech detected");
        lastEnrollmentRefusal_ = EnrollmentRefusal{};
        return nullptr;
    }
    const auto audio = normalized(samples, sourceSampleRate);
    std::lock_guard lock(lock_);
    if (!models_) throw SortformerError::notInitialized();
    // Everything the enrolment touches, put back when it names nobody or fails.
    auto checkpoint = checkpointLocked();
    const auto timelineSnapshot = timeline_->takeSnapshot();
    auto restore = [&] {
        restoreLocked(std::move(checkpoint));
        timeline_->rollback(timelineSnapshot, false);
    };
    try {
        auto speaker = enrollLocked(audio, named, overwritingAssignedSpeakerName, namePart);
        if (!speaker) {
            restore();
            return nullptr;
        }
        // Back to streaming: the cache holds the voice, the next session starts from frame 0.
        resetMelStreamLocked();
        diarizerChunkIndex_ = 0;
        numFramesProcessed_ = 0;
        finalized_ = false;
        return speaker;
    } catch (...) {
        restore();
        lastEnrollmentRefusal_.reset();
        throw;
    }
}

std::shared_ptr<DiarizerSpeaker> SortformerDiarizer::enrollLocked(const std::vector<float>& audio,
                                                                  const std::optional<std::string>& named,
                                                                  bool overwriting, const std::string& namePart) {
    if (timeline_->hasSegments())
        logger_.warning("Trying to enroll a speaker while timeline has segments; timeline will be reset");
    timeline_->reset(true);
    std::set<std::int64_t> keep;
    for (const auto& [slot, _] : timeline_->speakers()) keep.insert(slot);

    resetMelStreamLocked();
    diarizerChunkIndex_ = 0;
    realSamplesReceived_ = static_cast<std::int64_t>(audio.size());
    audioBuffer_.insert(audioBuffer_.end(), audio.begin(), audio.end());
    padAndEmitRemainingMelLocked();

    std::map<std::int64_t, std::int64_t> activity;
    std::optional<DiarizerTimelineUpdate> last;
    while (auto result = makeStreamingChunkLocked()) {
        numFramesProcessed_ += result->finalizedFrameCount;
        last = timeline_->addChunk(*result);
        for (const auto& s : last->finalizedSegments) activity[s.speakerIndex] += s.endFrame - s.startFrame;
    }
    if (!last) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(config_.firstChunkSeconds()));
        logger_.warning("Failed to enroll speaker " + namePart + ": not enough audio was provided. " +
                        "Please provide at least " + seconds + " seconds of speech.");
        lastEnrollmentRefusal_ = EnrollmentRefusal{EnrollmentRefusal::Reason::notEnoughAudio};
        return nullptr;
    }
    for (const auto& s : last->tentativeSegments) activity[s.speakerIndex] += s.endFrame - s.startFrame;

    std::optional<std::int64_t> chosen;
    std::int64_t best = 0;
    for (const auto& [slot, total] : activity)
        if (!chosen || total > best) chosen = slot, best = total;
    if (!chosen || best == 0) {
        logger_.warning("Failed to enroll speaker " + namePart + " because no speech detected");
        lastEnrollmentRefusal_ = EnrollmentRefusal{};
        return nullptr;
    }
    const auto speakers = timeline_->speakers();
    if (auto it = speakers.find(*chosen); it != speakers.end()) {
        if (const auto oldName = it->second->name()) {
            if (!overwriting) {
                logger_.warning("Failed to enroll speaker " + namePart + ": diarizer matched existing speaker '" +
                                *oldName + "' " + "at index " + std::to_string(*chosen) +
                                " and overwritingAssignedSpeakerName=false");
                lastEnrollmentRefusal_ =
                    EnrollmentRefusal{EnrollmentRefusal::Reason::matchedNamedSpeaker, *chosen, *oldName};
                return nullptr;
            }
            logger_.warning("Newly-enrolled speaker " + namePart + " will overwrite the old one named " + *oldName +
                            " at index " + std::to_string(*chosen));
        }
    }
    auto speaker = timeline_->upsertSpeaker(named, *chosen);
    if (!speaker) return nullptr;
    keep.insert(*chosen);
    timeline_->reset([&keep](const DiarizerSpeaker& s) { return keep.count(s.index()) > 0; });
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f",
                  static_cast<double>(audio.size()) / static_cast<double>(config_.sampleRate));
    logger_.info("Enrolled speaker " + namePart + " with " + std::to_string(audio.size()) + " samples " + "(" +
                 duration + "s), " + "spkcache=" + std::to_string(state_.spkcacheLength) +
                 ", fifo=" + std::to_string(state_.fifoLength));
    return speaker;
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(std::span<const float> samples,
                                                                      std::optional<double> sourceSampleRate,
                                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                                      bool finalizeOnCompletion,
                                                                      ProgressCallback progressCallback) {
    const auto audio = normalized(samples, sourceSampleRate);
    std::lock_guard lock(lock_);
    return processCompleteLocked(audio, keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback);
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(const std::filesystem::path& audioFileURL,
                                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                                      bool finalizeOnCompletion,
                                                                      ProgressCallback progressCallback) {
    const auto audio = AudioConverter(static_cast<double>(config_.sampleRate)).resampleAudioFile(audioFileURL);
    std::lock_guard lock(lock_);
    return processCompleteLocked(audio, keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback);
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processCompleteLocked(const std::vector<float>& audio,
                                                                            std::optional<bool> keepingEnrolledSpeakers,
                                                                            bool finalizeOnCompletion,
                                                                            const ProgressCallback& progressCallback) {
    if (!models_) throw SortformerError::notInitialized();
    const bool fresh = keepingEnrolledSpeakers ? !*keepingEnrolledSpeakers
                                               : (realSamplesReceived_ != 0 || diarizerChunkIndex_ != 0);
    if (fresh) state_ = SortformerStreamingState(config_);
    resetBuffersLocked(!fresh);

    const std::int64_t S = config_.numSpeakers, D = config_.preEncoderDims, sub = config_.subsamplingFactor;
    const auto total = static_cast<std::int64_t>(audio.size());
    SortformerFeatureLoader loader(config_, audio);
    std::vector<float> finalized, tentative;
    std::int64_t chunksRun = 0;
    while (auto chunk = loader.next()) {
        auto out = models_->runMainModel(chunk->chunkFeatures, chunk->chunkLength, state_.spkcache,
                                         state_.spkcacheLength, state_.fifo, state_.fifoLength, config_);
        out.chunkEmbeddings.resize(std::min(out.chunkEmbeddings.size(),
                                            static_cast<std::size_t>(std::max<std::int64_t>(0, D * out.chunkLength))));
        const auto r = stateUpdater_.streamingUpdate(state_, out.chunkEmbeddings, out.predictions,
                                                     (chunk->leftOffset + sub / 2) / sub,
                                                     (chunk->rightOffset + sub - 1) / sub);
        finalized.insert(finalized.end(), r.confirmed.begin(), r.confirmed.end());
        tentative = r.tentative;
        ++diarizerChunkIndex_;
        ++chunksRun;
        if (progressCallback)
            progressCallback(std::min(total, diarizerChunkIndex_ * config_.chunkLen * sub * config_.melStride), total,
                             chunksRun);
    }
    const auto values = static_cast<std::int64_t>(finalized.size() + tentative.size());
    numFramesProcessed_ = values / S;
    if (config_.debugMode) {
        std::cout << "[DEBUG] Phase 2 complete: diarizerChunks=" << diarizerChunkIndex_ << ", totalProbs=" << values
                  << ", totalFrames=" << numFramesProcessed_ << std::endl;
    }
    timeline_->rebuild(finalized, tentative, !fresh, finalizeOnCompletion);
    return timeline_;
}

}  // namespace ostrel
