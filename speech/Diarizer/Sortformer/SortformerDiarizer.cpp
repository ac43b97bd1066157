#include "speech/Diarizer/Sortformer/SortformerDiarizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ml/Model.hpp"
#include "speech/Diarizer/Sortformer/SortformerError.hpp"
#include "speech/Diarizer/Sortformer/SortformerMelFrontEnd.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

namespace ostrel {

namespace {
constexpr std::int64_t kNFFT = 512;

std::string twoDecimals(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}
}  // namespace

SortformerDiarizer::SortformerDiarizer(SortformerConfig config, DiarizerTimelineConfig timelineConfig)
    : timeline_(std::make_shared<DiarizerTimeline>(timelineConfig)),
      state_(config),
      config_(std::move(config)),
      stateUpdater_(config_),
      melSpectrogram_(makeSortformerMelSpectrogram()) {
    resetMelStreamLocked();
}

SortformerDiarizer::~SortformerDiarizer() = default;

std::vector<float> SortformerDiarizer::normalized(std::span<const float> samples,
                                                  std::optional<double> sourceSampleRate) const {
    if (!sourceSampleRate || *sourceSampleRate == static_cast<double>(config_.sampleRate)) {
        std::vector<float> audio;  // NaN and infinite samples heard as silence, as the resampler hears them
        appendFinite(audio, samples);
        return audio;
    }
    if (samples.empty()) return {};
    return AudioConverter(static_cast<double>(config_.sampleRate)).resample(samples, *sourceSampleRate);
}

void SortformerDiarizer::checkGeometry(const SortformerModels& models) const {
    // Declared input sizes first: a model built for other chunk, FIFO or cache sizes cannot
    // take the configuration's arrays, and its outputs would be read past their ends at the
    // configuration's offsets, so it is refused.
    if (models.mainModel) {
        const std::pair<const char*, std::vector<std::int64_t>> inputs[] = {
            {"chunk", {1, config_.chunkMelFrames(), config_.melFeatures}},
            {"fifo", {1, config_.fifoLen, config_.preEncoderDims}},
            {"spkcache", {1, config_.spkcacheLen, config_.preEncoderDims}},
        };
        for (const auto& [name, expected] : inputs) {
            const auto* d = models.mainModel->description().input(name);
            if (!d || d->shape.size() != expected.size()) continue;
            for (std::size_t i = 0; i < expected.size(); ++i)
                if (d->shape[i] >= 0 && d->shape[i] != expected[i]) {
                    const std::string message = std::string("the model's input \"") + name + "\" has shape " +
                                                platform::ml::shapeString(d->shape) + " but the diarizer config needs " +
                                                platform::ml::shapeString(expected) +
                                                ". Construct SortformerDiarizer with the SortformerConfig matching the model variant.";
                    logger_.error("Sortformer config mismatch — " + message);
                    throw SortformerError::configurationError(message);
                }
        }
    }
    const auto embedded = models.embeddedConfig();
    if (!embedded) return;
    const SortformerModels::EmbeddedConfig mine{config_.chunkLen, config_.chunkLeftContext, config_.chunkRightContext,
                                                config_.fifoLen, config_.spkcacheLen};
    if (mine == *embedded) return;
    auto describe = [](const SortformerModels::EmbeddedConfig& c) {
        return "(chunkLen=" + std::to_string(c.chunkLen) + ", leftCtx=" + std::to_string(c.chunkLeftContext) +
               ", rightCtx=" + std::to_string(c.chunkRightContext) + ", fifoLen=" + std::to_string(c.fifoLen) +
               ", spkcacheLen=" + std::to_string(c.spkcacheLen) + ")";
    };
    // The recorded geometry alone does not size any array: the declared input sizes (checked
    // above) agree with the configuration, so the model runs on the configuration's arrays and
    // only its labels suffer. It is installed, with the mismatch logged.
    logger_.error("Sortformer config mismatch — diarizer config does not match the loaded model. This produces "
                  "incorrect and much slower diarization. diarizer" +
                  describe(mine) + " vs model" + describe(*embedded) +
                  ". Construct SortformerDiarizer with the SortformerConfig matching the model variant.");
}

void SortformerDiarizer::install(const SortformerModels& models) {
    std::lock_guard lock(lock_);
    models_ = models;
    state_ = SortformerStreamingState(config_);
    resetBuffersLocked(false);
}

void SortformerDiarizer::initialize(const std::filesystem::path& mainModelPath, std::optional<ComputeUnits> computeUnits) {
    logger_.info("Initializing Sortformer diarizer (combined pipeline mode)");
    const auto models = SortformerModels::load(config_, mainModelPath, computeUnits);
    checkGeometry(models);
    install(models);
    logger_.info("Sortformer initialized in " + twoDecimals(models.compilationDuration) + "s");
}

void SortformerDiarizer::initialize(const SortformerModels& models) {
    checkGeometry(models);
    install(models);
    logger_.info("Sortformer initialized with pre-loaded models");
}

SortformerStreamingState SortformerDiarizer::state() const {
    std::lock_guard lock(lock_);
    return state_;
}

bool SortformerDiarizer::isAvailable() const {
    std::lock_guard lock(lock_);
    return models_.has_value();
}

std::int64_t SortformerDiarizer::numFramesProcessed() const {
    std::lock_guard lock(lock_);
    return numFramesProcessed_;
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::timeline() const {
    std::lock_guard lock(lock_);
    return timeline_;
}

SortformerDiarizer::Checkpoint SortformerDiarizer::checkpointLocked() const {
    return Checkpoint{state_,        audioBuffer_, lastAudioSample_,     melFramesEmitted_,  melInputExhausted_,
                      warnedDroppedAudio_, featureBuffer_, startFeat_, diarizerChunkIndex_, numFramesProcessed_,
                      realSamplesReceived_, finalized_};
}

void SortformerDiarizer::restoreLocked(Checkpoint&& c) {
    state_ = std::move(c.state);
    audioBuffer_ = std::move(c.audioBuffer);
    lastAudioSample_ = c.lastAudioSample;
    melFramesEmitted_ = c.melFramesEmitted;
    melInputExhausted_ = c.melInputExhausted;
    warnedDroppedAudio_ = c.warnedDroppedAudio;
    featureBuffer_ = std::move(c.featureBuffer);
    startFeat_ = c.startFeat;
    diarizerChunkIndex_ = c.diarizerChunkIndex;
    numFramesProcessed_ = c.numFramesProcessed;
    realSamplesReceived_ = c.realSamplesReceived;
    finalized_ = c.finalized;
}

void SortformerDiarizer::resetMelStreamLocked() {
    featureBuffer_.clear();
    startFeat_ = 0;
    lastAudioSample_ = 0;
    melFramesEmitted_ = 0;
    melInputExhausted_ = false;
    warnedDroppedAudio_ = false;
    realSamplesReceived_ = 0;
    audioBuffer_.assign(static_cast<std::size_t>(kNFFT / 2), 0.0f);
}

void SortformerDiarizer::resetBuffersLocked(bool keepingSpeakers) {
    resetMelStreamLocked();
    diarizerChunkIndex_ = 0;
    numFramesProcessed_ = 0;
    finalized_ = false;
    timeline_->reset(keepingSpeakers);
    featureBuffer_.reserve(static_cast<std::size_t>((config_.chunkMelFrames() + config_.coreFrames()) * config_.melFeatures));
}

bool SortformerDiarizer::addAudioLocked(std::span<const float> samples) {
    if (melInputExhausted_) {
        if (!warnedDroppedAudio_) {
            logger_.warning("Audio added after finalizeSession is ignored; call reset() to start a new session");
            warnedDroppedAudio_ = true;
        }
        return false;
    }
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
    realSamplesReceived_ += static_cast<std::int64_t>(samples.size());
    const std::int64_t halfWindow = config_.melWindow / 2;
    if (realSamplesReceived_ < halfWindow) return true;
    const std::int64_t ready = (realSamplesReceived_ - halfWindow) / config_.melStride + 1;
    if (ready > melFramesEmitted_) emitMelFramesLocked(ready - melFramesEmitted_);
    return true;
}

void SortformerDiarizer::emitMelFramesLocked(std::int64_t n) {
    const std::int64_t M = config_.melFeatures, H = config_.melStride;
    const auto r = melSpectrogram_->computeFlatTransposed(audioBuffer_, lastAudioSample_,
                                                          AudioMelSpectrogram::PaddingMode::prePadded,
                                                          static_cast<int>(n));
    featureBuffer_.insert(featureBuffer_.end(), r.mel.begin(), r.mel.begin() + n * M);
    const std::size_t consumed = std::min(audioBuffer_.size(), static_cast<std::size_t>(n * H));
    if (consumed) lastAudioSample_ = audioBuffer_[consumed - 1];
    audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<long>(consumed));
    melFramesEmitted_ += n;
}

void SortformerDiarizer::padAndEmitRemainingMelLocked() {
    if (melInputExhausted_) return;
    melInputExhausted_ = true;
    if (realSamplesReceived_ == 0) return;
    const std::int64_t total = (realSamplesReceived_ + kNFFT - config_.melWindow) / config_.melStride + 1;
    const std::int64_t missing = total - melFramesEmitted_;
    if (missing <= 0) return;
    // A tail that is silent after pre-emphasis: each sample 0.97 times the one before.
    const float last = audioBuffer_.empty() ? 0.0f : audioBuffer_.back();
    float v = last;
    for (std::int64_t i = 0; i < kNFFT / 2; ++i) {
        v *= 0.97f;
        audioBuffer_.push_back(v);
    }
    emitMelFramesLocked(missing);
}

bool SortformerDiarizer::chunkReadyLocked() const {
    const std::int64_t T = static_cast<std::int64_t>(featureBuffer_.size()) / config_.melFeatures;
    const std::int64_t end = std::min(T, startFeat_ + config_.coreFrames());
    return startFeat_ < end && end + config_.chunkRightContext * config_.subsamplingFactor <= T;
}

std::optional<SortformerDiarizer::Chunk> SortformerDiarizer::getNextChunkFeaturesLocked() {
    if (!chunkReadyLocked()) return std::nullopt;
    const std::int64_t M = config_.melFeatures, s = config_.subsamplingFactor;
    const std::int64_t lc = config_.chunkLeftContext * s, rc = config_.chunkRightContext * s;
    const std::int64_t T = static_cast<std::int64_t>(featureBuffer_.size()) / M;
    const std::int64_t end = std::min(T, startFeat_ + config_.coreFrames());
    const std::int64_t leftOffset = std::min(startFeat_, lc);
    const std::int64_t from = startFeat_ - leftOffset, to = end + rc;
    Chunk c;
    c.features.assign(featureBuffer_.begin() + from * M, featureBuffer_.begin() + to * M);
    c.frames = to - from;
    c.leftOffset = leftOffset;
    startFeat_ = end;
    if (end - lc >= 1) {
        featureBuffer_.erase(featureBuffer_.begin(), featureBuffer_.begin() + (end - lc) * M);
        startFeat_ -= end - lc;
    }
    return c;
}

std::optional<DiarizerChunkResult> SortformerDiarizer::makeStreamingChunkLocked() {
    if (!models_) throw SortformerError::notInitialized();
    const std::int64_t S = config_.numSpeakers, D = config_.preEncoderDims;
    std::vector<float> finalized, tentative;
    std::int64_t finalizedFrames = 0;
    bool ran = false;
    while (auto chunk = getNextChunkFeaturesLocked()) {
        auto out = models_->runMainModel(chunk->features, chunk->frames, state_.spkcache, state_.spkcacheLength,
                                         state_.fifo, state_.fifoLength, config_);
        const std::size_t keep = std::min(out.chunkEmbeddings.size(),
                                          static_cast<std::size_t>(std::max<std::int64_t>(0, D * out.chunkLength)));
        out.chunkEmbeddings.resize(keep);
        // The left context the chunk really carries: none for a stream's first chunk, one model
        // frame after that, also when a stream follows a whole-recording run.
        const std::int64_t s = config_.subsamplingFactor;
        const auto r = stateUpdater_.streamingUpdate(state_, out.chunkEmbeddings, out.predictions,
                                                     (chunk->leftOffset + s / 2) / s, config_.chunkRightContext);
        finalized.insert(finalized.end(), r.confirmed.begin(), r.confirmed.end());
        finalizedFrames += r.confirmedFrameCount();
        tentative = r.tentative;
        ++diarizerChunkIndex_;
        ran = true;
    }
    if (!ran) return std::nullopt;
    const std::int64_t tentativeFrames = static_cast<std::int64_t>(tentative.size()) / S;
    return DiarizerChunkResult(numFramesProcessed_, std::move(finalized), finalizedFrames, std::move(tentative),
                               tentativeFrames);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::processLocked() {
    if (!models_) throw SortformerError::notInitialized();
    if (!chunkReadyLocked()) return std::nullopt;
    auto checkpoint = checkpointLocked();
    try {
        auto result = makeStreamingChunkLocked();
        if (!result) return std::nullopt;
        auto update = timeline_->addChunk(*result);
        numFramesProcessed_ += result->finalizedFrameCount;
        return update;
    } catch (...) {
        restoreLocked(std::move(checkpoint));
        throw;
    }
}

void SortformerDiarizer::addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) {
    const auto audio = normalized(samples, sourceSampleRate);
    std::lock_guard lock(lock_);
    addAudioLocked(audio);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process() {
    std::lock_guard lock(lock_);
    return processLocked();
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process(std::span<const float> samples,
                                                                 std::optional<double> sourceSampleRate) {
    std::lock_guard lock(lock_);
    const auto audio = normalized(samples, sourceSampleRate);
    if (!addAudioLocked(audio)) return std::nullopt;
    return processLocked();
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::finalizeSession() {
    std::lock_guard lock(lock_);
    if (!models_) throw SortformerError::notInitialized();
    if (finalized_) return std::nullopt;
    padAndEmitRemainingMelLocked();
    auto checkpoint = checkpointLocked();
    try {
        std::vector<float> collected;
        std::int64_t frames = 0;
        std::optional<std::vector<float>> lastTentative;
        while (auto r = makeStreamingChunkLocked()) {
            collected.insert(collected.end(), r->finalizedPredictions.begin(), r->finalizedPredictions.end());
            frames += r->finalizedFrameCount;
            lastTentative = r->tentativePredictions;
        }
        const std::vector<float> tail = lastTentative ? *lastTentative : timeline_->tentativePredictions();
        collected.insert(collected.end(), tail.begin(), tail.end());
        frames += static_cast<std::int64_t>(tail.size()) / config_.numSpeakers;
        std::optional<DiarizerTimelineUpdate> update;
        if (!collected.empty()) update = timeline_->addPredictions(collected, {});
        timeline_->finalize();
        numFramesProcessed_ += frames;
        finalized_ = true;
        return update;
    } catch (...) {
        restoreLocked(std::move(checkpoint));
        throw;
    }
}

void SortformerDiarizer::reset() {
    std::lock_guard lock(lock_);
    state_ = SortformerStreamingState(config_);
    resetBuffersLocked(false);
    logger_.debug("Sortformer state reset");
}

void SortformerDiarizer::cleanup() {
    std::lock_guard lock(lock_);
    models_.reset();
    state_.cleanup();
    resetBuffersLocked(false);
    logger_.info("Sortformer resources cleaned up");
}

}  // namespace ostrel
