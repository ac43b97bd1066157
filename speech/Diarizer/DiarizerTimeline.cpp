#include "speech/Diarizer/DiarizerTimeline.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace ostrel {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const DiarizerTimelineConfig& checked(const DiarizerTimelineConfig& c) {
    if (c.numSpeakers < 1) throw std::invalid_argument("a timeline needs at least one speaker slot");
    if (c.maxStoredFrames && *c.maxStoredFrames < 0) throw std::invalid_argument("maxStoredFrames must not be negative");
    if (!(c.frameDurationSeconds > 0) || !std::isfinite(c.frameDurationSeconds))
        throw std::invalid_argument("frame duration must be positive and finite");
    return c;
}

float meanActivity(float sum, std::int64_t count) { return count < 1 ? 0.0f : sum / static_cast<float>(count); }

}  // namespace

DiarizerTimeline::DiarizerTimeline(DiarizerTimelineConfig config)
    : config_(checked(config)), scratches_(static_cast<std::size_t>(config_.numSpeakers)) {}

DiarizerTimeline::DiarizerTimeline(const Snapshot& s, DiarizerTimelineConfig config) : DiarizerTimeline(config) {
    finalized_ = s.finalizedPredictions;
    tentative_ = s.tentativePredictions;
    finalizedCursorFrame_ = s.numFinalizedFrames;
    if (s.scratches.size() == scratches_.size()) scratches_ = s.scratches;
    if (config_.storeSegments)
        for (const auto& [slot, entry] : s.speakers) speakers_[slot] = std::make_shared<DiarizerSpeaker>(entry);
}

DiarizerTimeline::DiarizerTimeline(const ConfiguredSnapshot& c) : DiarizerTimeline(c.snapshot, c.config) {}

DiarizerTimeline::DiarizerTimeline(const std::vector<float>& finalized, const std::vector<float>& tentative,
                                   DiarizerTimelineConfig config, bool isComplete)
    : DiarizerTimeline(config) {
    rebuildUnlocked(finalized, tentative, false, isComplete);
}

DiarizerTimeline::DiarizerTimeline(const std::vector<float>& all, DiarizerTimelineConfig config, bool isComplete)
    : DiarizerTimeline(all, {}, config, isComplete) {}

std::vector<float> DiarizerTimeline::finalizedPredictions() const {
    std::lock_guard lock(mutex_);
    return finalized_;
}

std::vector<float> DiarizerTimeline::tentativePredictions() const {
    std::lock_guard lock(mutex_);
    return tentative_;
}

std::int64_t DiarizerTimeline::numFinalizedFrames() const {
    std::lock_guard lock(mutex_);
    return finalizedCursorFrame_;
}

std::int64_t DiarizerTimeline::numTentativeFrames() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(tentative_.size()) / config_.numSpeakers;
}

std::int64_t DiarizerTimeline::numFrames() const {
    std::lock_guard lock(mutex_);
    return finalizedCursorFrame_ + static_cast<std::int64_t>(tentative_.size()) / config_.numSpeakers;
}

std::map<std::int64_t, std::shared_ptr<DiarizerSpeaker>> DiarizerTimeline::speakers() const {
    std::lock_guard lock(mutex_);
    return speakers_;
}

bool DiarizerTimeline::hasSegments() const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : speakers_)
        if (entry.second->hasSegments()) return true;
    return false;
}

float DiarizerTimeline::finalizedDuration() const {
    return config_.frameDurationSeconds * static_cast<float>(numFinalizedFrames());
}

float DiarizerTimeline::tentativeDuration() const {
    return config_.frameDurationSeconds * static_cast<float>(numTentativeFrames());
}

float DiarizerTimeline::duration() const { return config_.frameDurationSeconds * static_cast<float>(numFrames()); }

void DiarizerTimeline::verifyPredictionCounts(const std::vector<float>& finalized,
                                              const std::vector<float>& tentative) const {
    const auto n = config_.numSpeakers;
    if (static_cast<std::int64_t>(finalized.size()) % n != 0)
        throw DiarizerTimelineError(DiarizerTimelineErrorCase::misalignedFinalizedPredictions,
                                    static_cast<std::int64_t>(finalized.size()), n);
    if (static_cast<std::int64_t>(tentative.size()) % n != 0)
        throw DiarizerTimelineError(DiarizerTimelineErrorCase::misalignedTentativePredictions,
                                    static_cast<std::int64_t>(tentative.size()), n);
}

void DiarizerTimeline::trimPredictions() {
    if (!config_.maxStoredFrames) return;
    const std::size_t keep = static_cast<std::size_t>(*config_.maxStoredFrames * config_.numSpeakers);
    if (finalized_.size() > keep)
        finalized_.erase(finalized_.begin(), finalized_.begin() + static_cast<std::ptrdiff_t>(finalized_.size() - keep));
}

void DiarizerTimeline::emit(std::int64_t slot, std::int64_t start, std::int64_t end, bool finalized, float activity,
                            std::vector<DiarizerSegment>& finalizedOut, std::vector<DiarizerSegment>& tentativeOut) {
    DiarizerSegment segment(slot, start, end, finalized, config_.frameDurationSeconds, activity);
    if (config_.storeSegments) {
        auto& speaker = speakers_[slot];
        if (!speaker) speaker = std::make_shared<DiarizerSpeaker>(platform::Uuid::random(), slot);
        if (finalized) speaker->appendFinalized(segment);
        else speaker->appendTentative(segment);
    }
    (finalized ? finalizedOut : tentativeOut).push_back(std::move(segment));
}

void DiarizerTimeline::updateSegments(const std::vector<float>& predictions, bool isFinalized,
                                      bool addTrailingTentative, std::vector<DiarizerSegment>& finalizedOut,
                                      std::vector<DiarizerSegment>& tentativeOut) {
    if (predictions.empty() && !addTrailingTentative) return;
    const std::int64_t n = config_.numSpeakers;
    const std::int64_t F = static_cast<std::int64_t>(predictions.size()) / n;
    const std::int64_t E = finalizedCursorFrame_ + F;
    const std::int64_t P = config_.onsetPadFrames + config_.offsetPadFrames;
    const std::int64_t L = P + config_.minFramesOn;
    const std::int64_t B = E - config_.minFramesOff - P;
    const auto f = [this](float v) { return evaluateActivity(config_.activityType, v); };

    for (std::int64_t s = 0; s < n; ++s) {
        SegmentScratch sc = scratches_[static_cast<std::size_t>(s)];
        for (std::int64_t k = 0; k < F; ++k) {
            const std::int64_t t = finalizedCursorFrame_ + k;
            const float v = predictions[static_cast<std::size_t>(k * n + s)];
            if (sc.speaking) {
                if (v >= config_.offsetThreshold) {
                    sc.unmergedActiveFrameCount += 1;
                    sc.unmergedActivitySum += f(v);
                } else {
                    sc.speaking = false;
                    if (t + config_.offsetPadFrames >= sc.unmergedStartFrame + L) {
                        sc.endFrame = t + config_.offsetPadFrames;
                        sc.activitySum += sc.unmergedActivitySum;
                        sc.activeFrameCount += sc.unmergedActiveFrameCount;
                        sc.hasSegment = true;
                    } else {
                        sc.hasSegment = sc.endFrame != INT64_MIN && sc.endFrame >= sc.startFrame + L;
                    }
                }
            } else if (v > config_.onsetThreshold) {
                const std::int64_t u = t - config_.onsetPadFrames;
                if (sc.hasSegment && sc.endFrame + config_.minFramesOff < u) {
                    emit(s, sc.startFrame, sc.endFrame, isFinalized, meanActivity(sc.activitySum, sc.activeFrameCount),
                         finalizedOut, tentativeOut);
                    sc.activitySum = 0;
                    sc.activeFrameCount = 0;
                    sc.startFrame = u;
                } else if (!sc.hasSegment) {
                    sc.startFrame = u;
                }
                sc.hasSegment = false;
                sc.speaking = true;
                sc.unmergedStartFrame = u;
                sc.unmergedActivitySum = f(v);
                sc.unmergedActiveFrameCount = 1;
            }
        }
        if (isFinalized) {
            if (sc.hasSegment && sc.endFrame < B) {
                emit(s, sc.startFrame, sc.endFrame, true, meanActivity(sc.activitySum, sc.activeFrameCount),
                     finalizedOut, tentativeOut);
                sc.hasSegment = false;
                sc.activitySum = 0;
                sc.activeFrameCount = 0;
            }
            scratches_[static_cast<std::size_t>(s)] = sc;
        } else if (sc.hasSegment) {
            emit(s, sc.startFrame, sc.endFrame, false, meanActivity(sc.activitySum, sc.activeFrameCount), finalizedOut,
                 tentativeOut);
        } else if (addTrailingTentative && sc.speaking) {
            const std::int64_t R = E + config_.offsetPadFrames;
            if (R < sc.startFrame + L) {
                // too short so far
            } else if (R >= sc.unmergedStartFrame + L) {
                emit(s, sc.startFrame, R, false,
                     meanActivity(sc.activitySum + sc.unmergedActivitySum,
                                  sc.activeFrameCount + sc.unmergedActiveFrameCount),
                     finalizedOut, tentativeOut);
            } else {
                emit(s, sc.startFrame, sc.endFrame, false, meanActivity(sc.activitySum, sc.activeFrameCount),
                     finalizedOut, tentativeOut);
            }
        }
    }
}

DiarizerTimelineUpdate DiarizerTimeline::addChunkUnlocked(const DiarizerChunkResult& chunk) {
    verifyPredictionCounts(chunk.finalizedPredictions, chunk.tentativePredictions);
    if (chunk.finalizedFrameCount != static_cast<std::int64_t>(chunk.finalizedPredictions.size()) / config_.numSpeakers)
        throw std::invalid_argument("the chunk's finalized frame count does not match its predictions");
    if (!config_.maxStoredFrames || *config_.maxStoredFrames != 0) {
        finalized_.insert(finalized_.end(), chunk.finalizedPredictions.begin(), chunk.finalizedPredictions.end());
        trimPredictions();
    }
    tentative_ = chunk.tentativePredictions;
    for (auto& entry : speakers_) entry.second->clearTentative(true);
    std::vector<DiarizerSegment> finalizedOut, tentativeOut;
    updateSegments(chunk.finalizedPredictions, true, false, finalizedOut, tentativeOut);
    finalizedCursorFrame_ += chunk.finalizedFrameCount;
    updateSegments(chunk.tentativePredictions, false, true, finalizedOut, tentativeOut);
    return {std::move(finalizedOut), std::move(tentativeOut), chunk};
}

DiarizerTimelineUpdate DiarizerTimeline::addChunk(const DiarizerChunkResult& chunk) {
    std::lock_guard lock(mutex_);
    return addChunkUnlocked(chunk);
}

DiarizerTimelineUpdate DiarizerTimeline::addPredictions(const std::vector<float>& finalized,
                                                        const std::vector<float>& tentative) {
    std::lock_guard lock(mutex_);
    const auto n = config_.numSpeakers;
    return addChunkUnlocked(DiarizerChunkResult(finalizedCursorFrame_, finalized,
                                                static_cast<std::int64_t>(finalized.size()) / n, tentative,
                                                static_cast<std::int64_t>(tentative.size()) / n));
}

void DiarizerTimeline::finalizeUnlocked() {
    finalized_.insert(finalized_.end(), tentative_.begin(), tentative_.end());
    finalizedCursorFrame_ += static_cast<std::int64_t>(tentative_.size()) / config_.numSpeakers;
    tentative_.clear();
    for (auto& entry : speakers_) entry.second->finalize();
    trimPredictions();
}

void DiarizerTimeline::finalize() {
    std::lock_guard lock(mutex_);
    finalizeUnlocked();
}

void DiarizerTimeline::resetUnlocked(bool keepingSpeakers) {
    finalized_.clear();
    tentative_.clear();
    finalizedCursorFrame_ = 0;
    scratches_.assign(static_cast<std::size_t>(config_.numSpeakers), SegmentScratch{});
    if (keepingSpeakers)
        for (auto& entry : speakers_) entry.second->reset();
    else
        speakers_.clear();
}

void DiarizerTimeline::reset(bool keepingSpeakers) {
    std::lock_guard lock(mutex_);
    resetUnlocked(keepingSpeakers);
}

void DiarizerTimeline::resetKeepingWhere(const std::function<bool(const DiarizerSpeaker&)>& keep) {
    std::lock_guard lock(mutex_);
    resetUnlocked(true);
    for (auto it = speakers_.begin(); it != speakers_.end();) {
        if (keep(*it->second)) ++it;
        else it = speakers_.erase(it);
    }
}

DiarizerTimelineUpdate DiarizerTimeline::rebuildUnlocked(const std::vector<float>& finalized,
                                                         const std::vector<float>& tentative, bool keepingSpeakers,
                                                         bool isComplete) {
    verifyPredictionCounts(finalized, tentative);
    resetUnlocked(keepingSpeakers);
    finalized_ = finalized;
    tentative_ = tentative;
    std::vector<DiarizerSegment> finalizedOut, tentativeOut;
    updateSegments(finalized, true, false, finalizedOut, tentativeOut);
    const auto n = config_.numSpeakers;
    finalizedCursorFrame_ = static_cast<std::int64_t>(finalized.size()) / n;
    updateSegments(tentative, false, true, finalizedOut, tentativeOut);
    if (isComplete) finalizeUnlocked();
    else trimPredictions();
    return {std::move(finalizedOut), std::move(tentativeOut),
            DiarizerChunkResult(0, finalized, static_cast<std::int64_t>(finalized.size()) / n, tentative,
                                static_cast<std::int64_t>(tentative.size()) / n)};
}

DiarizerTimelineUpdate DiarizerTimeline::rebuild(const std::vector<float>& finalized,
                                                 const std::vector<float>& tentative, bool keepingSpeakers,
                                                 bool isComplete) {
    std::lock_guard lock(mutex_);
    return rebuildUnlocked(finalized, tentative, keepingSpeakers, isComplete);
}

DiarizerTimeline::Snapshot DiarizerTimeline::takeSnapshot() const {
    std::lock_guard lock(mutex_);
    Snapshot s;
    for (const auto& [slot, speaker] : speakers_) s.speakers.emplace(slot, speaker->takeSnapshot());
    s.finalizedPredictions = finalized_;
    s.tentativePredictions = tentative_;
    s.numFinalizedFrames = finalizedCursorFrame_;
    s.scratches = scratches_;
    return s;
}

void DiarizerTimeline::rollback(const Snapshot& s, bool keepingSpeakers) {
    std::lock_guard lock(mutex_);
    finalized_ = s.finalizedPredictions;
    tentative_ = s.tentativePredictions;
    finalizedCursorFrame_ = s.numFinalizedFrames;
    if (s.scratches.size() == scratches_.size()) scratches_ = s.scratches;
    for (const auto& [slot, entry] : s.speakers) {
        auto it = speakers_.find(slot);
        if (it != speakers_.end()) it->second->rollback(entry, keepingSpeakers);
    }
    if (!keepingSpeakers)
        for (auto it = speakers_.begin(); it != speakers_.end();) {
            if (s.speakers.count(it->first)) ++it;
            else it = speakers_.erase(it);
        }
}

std::optional<std::int64_t> DiarizerTimeline::chooseSlot(std::optional<std::int64_t> atIndex) const {
    if (!atIndex) {
        for (std::int64_t slot = 0; slot < config_.numSpeakers; ++slot)
            if (!speakers_.count(slot)) return slot;
        return std::nullopt;
    }
    if (*atIndex < 0 || *atIndex >= config_.numSpeakers) return std::nullopt;
    return atIndex;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::upsertSpeaker(const std::optional<std::string>& name,
                                                                 std::optional<std::int64_t> atIndex) {
    std::lock_guard lock(mutex_);
    const auto slot = chooseSlot(atIndex);
    if (!slot) return nullptr;
    auto& speaker = speakers_[*slot];
    if (speaker) speaker->rename(name);
    else speaker = std::make_shared<DiarizerSpeaker>(platform::Uuid::random(), *slot, name);
    return speaker;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::upsertSpeaker(const std::shared_ptr<DiarizerSpeaker>& incoming,
                                                                 std::optional<std::int64_t> atIndex,
                                                                 bool transferCurrentSegment) {
    if (!incoming) return nullptr;
    std::lock_guard lock(mutex_);
    const auto slot = chooseSlot(atIndex);
    if (!slot) return nullptr;
    auto& scratch = scratches_[static_cast<std::size_t>(*slot)];
    auto it = speakers_.find(*slot);
    if (transferCurrentSegment) {
        if (scratch.speaking && it != speakers_.end() && it->second != incoming) {
            const SegmentScratch open = scratch;
            auto moved = it->second->popLastIf([&](const DiarizerSegment& s) { return s.startFrame >= open.startFrame; });
            if (moved) incoming->append(*moved);
        }
    } else {
        scratch = SegmentScratch{};
    }
    speakers_[*slot] = incoming;
    incoming->reassign(*slot);
    return incoming;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::removeSpeaker(std::int64_t atIndex, bool clearCurrentSegment) {
    std::lock_guard lock(mutex_);
    if (atIndex < 0 || atIndex >= config_.numSpeakers) return nullptr;
    if (clearCurrentSegment) scratches_[static_cast<std::size_t>(atIndex)] = SegmentScratch{};
    auto it = speakers_.find(atIndex);
    if (it == speakers_.end()) return nullptr;
    auto speaker = it->second;
    speakers_.erase(it);
    return speaker;
}

float DiarizerTimeline::probability(std::int64_t speaker, std::int64_t frame) const {
    std::lock_guard lock(mutex_);
    const auto n = config_.numSpeakers;
    if (speaker < 0 || speaker >= n) return kNaN;
    std::int64_t offset;
    if (__builtin_sub_overflow(frame, finalizedCursorFrame_, &offset) || __builtin_mul_overflow(offset, n, &offset))
        return kNaN;
    const auto count = static_cast<std::int64_t>(finalized_.size());
    std::int64_t row;
    if (__builtin_add_overflow(count, offset, &row) || row < 0 || row >= count) return kNaN;
    return finalized_[static_cast<std::size_t>(row + speaker)];
}

float DiarizerTimeline::tentativeProbability(std::int64_t speaker, std::int64_t frame) const {
    std::lock_guard lock(mutex_);
    const auto n = config_.numSpeakers;
    if (speaker < 0 || speaker >= n) return kNaN;
    std::int64_t offset;
    if (__builtin_sub_overflow(frame, finalizedCursorFrame_, &offset) || __builtin_mul_overflow(offset, n, &offset))
        return kNaN;
    if (offset < 0 || offset >= static_cast<std::int64_t>(tentative_.size())) return kNaN;
    return tentative_[static_cast<std::size_t>(offset + speaker)];
}

}  // namespace ostrel
