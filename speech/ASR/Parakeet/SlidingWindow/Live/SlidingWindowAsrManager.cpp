#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrManager.hpp"

#include <algorithm>

#include "platform/Error.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/Shared/Audio/DecimalText.hpp"

namespace ostrel {

namespace {

AsrManager::ChunkResult batchDecode(AsrManager& asr, const std::vector<float>& window, TdtDecoderState& state,
                                    const std::vector<int>& previousTokens,
                                    const std::optional<std::vector<int>>& previousTimestamps, int globalFrameOffset,
                                    bool isLastChunk, std::optional<Language> language, std::stop_token stop) {
    return asr.transcribeChunk(window, state, previousTokens, previousTimestamps, globalFrameOffset, isLastChunk,
                               language, std::move(stop));
}

std::size_t characterCount(const std::string& text) {
    std::size_t n = 0;
    for (const unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string joinNonEmpty(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

}  // namespace

SlidingWindowAsrManager::SlidingWindowAsrManager(SlidingWindowAsrConfig config, WindowDecoder decoder)
    : config_(std::move(config)), decoder_(decoder ? std::move(decoder) : WindowDecoder(batchDecode)) {
    logger_.info("Initialized SlidingWindowAsrManager with config: chunk=" + shortestDecimal(config_.chunkSeconds) +
                 "s left=" + shortestDecimal(config_.leftContextSeconds) +
                 "s right=" + shortestDecimal(config_.rightContextSeconds) + "s");
}

SlidingWindowAsrManager::~SlidingWindowAsrManager() {
    intake_.close();
    std::jthread task;
    {
        std::lock_guard lock(mutex_);
        task = std::move(recognizerTask_);
    }
    if (task.joinable()) {
        task.request_stop();
        task.join();
    }
}

void SlidingWindowAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
                                                          const CtcModels& ctcModels,
                                                          const std::optional<VocabularyRescorer::Config>& config) {
    auto session = std::make_shared<const VocabularyBoostingSession>(vocabulary, ctcModels, config);
    setVocabularyBoosting(session);
    const std::size_t n = vocabulary.terms.size();
    logger_.info("Vocabulary boosting configured with " + std::to_string(n) +
                 " terms (isLargeVocab: " + (n > 10 ? "true" : "false") + ")");
}

void SlidingWindowAsrManager::setVocabularyBoosting(std::shared_ptr<const VocabularyBoostingSession> session) {
    std::lock_guard lock(mutex_);
    vocabularyBoosting_ = std::move(session);
}

std::shared_ptr<const VocabularyBoostingSession> SlidingWindowAsrManager::vocabularyBoosting() const {
    std::lock_guard lock(mutex_);
    return vocabularyBoosting_;
}

void SlidingWindowAsrManager::loadModels(const std::optional<std::filesystem::path>& to,
                                         DownloadProgressHandler progressHandler) {
    logger_.info("Loading ASR models...");
    const auto folder =
        AsrModels::download(to, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, progressHandler);
    const AsrModels models = AsrModels::load(folder, std::nullopt, AsrModelVersion::v3,
                                             ParakeetEncoderPrecision::int8, std::nullopt, progressHandler);
    loadModels(models);
}

void SlidingWindowAsrManager::loadModels(const AsrModels& models) {
    logger_.info("Loading SlidingWindowAsrManager with provided models");
    auto asr = std::make_shared<AsrManager>(config_.asrConfig());
    {
        std::lock_guard lock(mutex_);
        asrManager_ = asr;
    }
    asr->loadModels(models);
    logger_.info("SlidingWindowAsrManager loaded successfully");
}

TdtDecoderState SlidingWindowAsrManager::freshDecoderState(const AsrManager& asr) {
    return TdtDecoderState(asr.modelVersion() == AsrModelVersion::tdtCtc110m ? 1 : 2);
}

void SlidingWindowAsrManager::startStreaming(AudioSource source) {
    config_.validate();
    std::shared_ptr<AsrManager> asr;
    {
        std::lock_guard lock(mutex_);
        asr = asrManager_;
    }
    if (!asr) throw ASRError::notInitialized();
    logger_.info("Starting sliding-window ASR engine for source: " + audioSourceName(source) + "...");
    TdtDecoderState fresh = freshDecoderState(*asr);

    std::jthread finished;
    {
        std::lock_guard lock(mutex_);
        audioSource_ = source;
        decoderState_ = std::move(fresh);
        accumulatedTokens_.clear();
        accumulatedTokenTimestamps_.clear();
        failedWindowCount_ = 0;
        lastWindowError_.reset();
        ++generation_;
        // The intake has one consumer: a recognition thread that is still running keeps consuming.
        if (!recognizerRunning_) {
            finished = std::move(recognizerTask_);
            auto done = std::make_shared<std::promise<void>>();
            recognizerDone_ = done->get_future().share();
            recognizerRunning_ = true;
            recognizerTask_ = std::jthread([this, done](std::stop_token stop) {
                std::exception_ptr failure;
                try {
                    runRecognition(stop);
                } catch (...) {
                    failure = std::current_exception();
                }
                {
                    std::lock_guard lock(mutex_);
                    recognizerRunning_ = false;
                }
                if (failure) done->set_exception(failure);
                else done->set_value();
            });
        }
    }
    if (finished.joinable()) finished.join();
    logger_.info("Sliding-window ASR engine started successfully");
}

void SlidingWindowAsrManager::streamAudio(const platform::AudioPCMBuffer& buffer) { (void)intake_.send(buffer); }

SlidingWindowUpdateStream SlidingWindowAsrManager::transcriptionUpdates() {
    auto channel = std::make_shared<SlidingWindowUpdateStream::Channel>();
    {
        std::lock_guard lock(updates_->mutex);
        updates_->producer = channel;
    }
    return SlidingWindowUpdateStream(channel, updates_);
}

void SlidingWindowAsrManager::publish(SlidingWindowTranscriptionUpdate update) {
    std::shared_ptr<SlidingWindowUpdateStream::Channel> producer;
    {
        std::lock_guard lock(updates_->mutex);
        producer = updates_->producer;
    }
    if (producer) (void)producer->send(std::move(update));
}

void SlidingWindowAsrManager::runRecognition(std::stop_token stop) {
    logger_.info("Recognition task started, waiting for audio...");
    while (true) {
        std::optional<platform::AudioPCMBuffer> buffer;
        try {
            buffer = intake_.receive(stop);
        } catch (const platform::Cancelled&) {
            break;
        }
        const bool ended = !buffer;
        if (ended && stop.stop_requested()) break;
        std::vector<float> samples;
        try {
            // Buffers already at 16 kHz mono float are copied as they are; other rates go through
            // one resampler for the whole stream, so no buffer's filter delay is cut off, and the
            // delay it holds back ends the stream.
            samples = ended ? audioStream_->drain() : audioStream_->convert(*buffer);
        } catch (const platform::Cancelled&) {
            return;
        } catch (...) {
            if (stop.stop_requested()) return;
            const auto failure = SlidingWindowAsrError::audioBufferProcessingFailed(std::current_exception());
            logger_.error(std::string("Audio buffer processing error: ") + failure.what());
            attemptErrorRecovery(failure);
            if (ended) break;
            continue;
        }
        if (!samples.empty()) appendSamplesAndProcess(samples, stop);
        if (ended) break;
    }
    flushRemaining(stop);
    logger_.info("Recognition task completed");
}

void SlidingWindowAsrManager::appendSamplesAndProcess(const std::vector<float>& samples, std::stop_token stop) {
    const std::int64_t C = config_.chunkSamples(), L = config_.leftContextSamples(),
                       R = config_.rightContextSamples();
    std::unique_lock lock(mutex_);
    sampleBuffer_.insert(sampleBuffer_.end(), samples.begin(), samples.end());
    while (true) {
        const auto buffered = static_cast<std::int64_t>(sampleBuffer_.size());
        const std::int64_t end = nextWindowCenterStart_ + C + R;
        if (bufferStartIndex_ + buffered < end) return;  // the look-ahead has not arrived
        const std::int64_t start = nextWindowStart(L);
        if (start >= end) return;
        const std::vector<float> window(sampleBuffer_.begin() + (start - bufferStartIndex_),
                                        sampleBuffer_.begin() + (end - bufferStartIndex_));
        const std::uint64_t generation = generation_;
        lock.unlock();
        const bool current = processWindow(window, start, false, stop);
        lock.lock();
        // A reset after the window was published has restarted the schedule: nothing to advance.
        if (!current || generation != generation_) return;
        nextWindowCenterStart_ += C;
        const std::int64_t keep = std::max<std::int64_t>(0, nextWindowCenterStart_ - L);
        const std::int64_t drop = keep - bufferStartIndex_;
        if (drop > 0 && drop <= static_cast<std::int64_t>(sampleBuffer_.size())) {
            sampleBuffer_.erase(sampleBuffer_.begin(), sampleBuffer_.begin() + drop);
            bufferStartIndex_ += drop;
        }
    }
}

void SlidingWindowAsrManager::flushRemaining(std::stop_token stop) {
    const std::int64_t C = config_.chunkSamples(), L = config_.leftContextSamples();
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const std::int64_t total = bufferStartIndex_ + static_cast<std::int64_t>(sampleBuffer_.size());
        if (nextWindowCenterStart_ >= total) return;
        const std::int64_t take = std::min(total - nextWindowCenterStart_, C);
        const std::int64_t start = nextWindowStart(L);
        const std::int64_t end = nextWindowCenterStart_ + take;
        if (start >= end || end > total) return;
        const std::vector<float> window(sampleBuffer_.begin() + (start - bufferStartIndex_),
                                        sampleBuffer_.begin() + (end - bufferStartIndex_));
        const std::uint64_t generation = generation_;
        lock.unlock();
        const bool current = processWindow(window, start, end >= total, stop);
        lock.lock();
        if (!current || generation != generation_) return;
        nextWindowCenterStart_ += take;
        const std::int64_t keep = std::max<std::int64_t>(0, nextWindowCenterStart_ - L);
        const std::int64_t drop = keep - bufferStartIndex_;
        if (drop > 0 && drop <= static_cast<std::int64_t>(sampleBuffer_.size())) {
            sampleBuffer_.erase(sampleBuffer_.begin(), sampleBuffer_.begin() + drop);
            bufferStartIndex_ += drop;
        }
    }
}

std::string SlidingWindowAsrManager::finish() {
    logger_.info("Finishing sliding-window ASR...");
    intake_.close();
    std::shared_future<void> done;
    {
        std::lock_guard lock(mutex_);
        done = recognizerDone_;
    }
    if (done.valid()) {
        try {
            done.get();
        } catch (const std::exception& e) {
            logger_.error(std::string("Recognition task failed: ") + e.what());
            throw;
        }
    }
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (processedChunks_ == 0 && lastWindowError_) {
            logger_.error("All " + std::to_string(failedWindowCount_) +
                          " window(s) failed to process; throwing last error instead of returning an empty transcript");
            throw *lastWindowError_;
        }
        if (failedWindowCount_ > 0)
            logger_.warning(std::to_string(failedWindowCount_) +
                            " window(s) failed during streaming; transcript may be missing segments");
        if (!vocabularyBoosting_ && !accumulatedTokens_.empty() && asrManager_)
            text = asrManager_->convertTokensToText(accumulatedTokens_);
        else
            text = joinNonEmpty(confirmedTranscript_, volatileTranscript_);
    }
    logger_.info("Final transcription: " + std::to_string(characterCount(text)) + " characters");
    return text;
}

void SlidingWindowAsrManager::reset() {
    std::shared_ptr<AsrManager> asr;
    {
        std::lock_guard lock(mutex_);
        asr = asrManager_;
    }
    std::optional<TdtDecoderState> fresh;
    if (asr) fresh = freshDecoderState(*asr);
    AudioSource source;
    {
        std::lock_guard lock(mutex_);
        volatileTranscript_.clear();
        confirmedTranscript_.clear();
        processedChunks_ = 0;
        failedWindowCount_ = 0;
        lastWindowError_.reset();
        sampleBuffer_.clear();
        audioStream_->reset();
        bufferStartIndex_ = 0;
        nextWindowCenterStart_ = 0;
        if (fresh) decoderState_ = std::move(fresh);
        accumulatedTokens_.clear();
        accumulatedTokenTimestamps_.clear();
        ++generation_;
        source = audioSource_;
    }
    logger_.info("SlidingWindowAsrManager reset for source: " + audioSourceName(source));
}

void SlidingWindowAsrManager::cancel() {
    intake_.close();
    {
        std::lock_guard lock(mutex_);
        if (recognizerTask_.joinable()) recognizerTask_.request_stop();
    }
    std::shared_ptr<SlidingWindowUpdateStream::Channel> producer;
    {
        std::lock_guard lock(updates_->mutex);
        producer = updates_->producer;
    }
    if (producer) {
        producer->close();
        // A finished stream is forgotten, unless another stream has replaced it meanwhile.
        updates_->release(producer);
    }
    logger_.info("SlidingWindowAsrManager cancelled");
}

void SlidingWindowAsrManager::cleanup() {
    cancel();
    std::shared_ptr<AsrManager> asr;
    {
        std::lock_guard lock(mutex_);
        asr = std::move(asrManager_);
        asrManager_.reset();
    }
    if (asr) asr->cleanup();
    logger_.info("SlidingWindowAsrManager resources cleaned up");
}

std::string SlidingWindowAsrManager::volatileTranscript() const {
    std::lock_guard lock(mutex_);
    return volatileTranscript_;
}
std::string SlidingWindowAsrManager::confirmedTranscript() const {
    std::lock_guard lock(mutex_);
    return confirmedTranscript_;
}
AudioSource SlidingWindowAsrManager::source() const {
    std::lock_guard lock(mutex_);
    return audioSource_;
}
int SlidingWindowAsrManager::processedChunks() const {
    std::lock_guard lock(mutex_);
    return processedChunks_;
}
int SlidingWindowAsrManager::failedWindowCount() const {
    std::lock_guard lock(mutex_);
    return failedWindowCount_;
}
std::optional<SlidingWindowAsrError> SlidingWindowAsrManager::lastWindowError() const {
    std::lock_guard lock(mutex_);
    return lastWindowError_;
}

std::string SlidingWindowAsrManager::appendingVolatile(const std::string& current, const std::string& text) {
    return joinNonEmpty(current, text);
}

std::int64_t SlidingWindowAsrManager::nextWindowStart(std::int64_t leftContext) const {
    return frameAlignedWindowStart(
        std::max<std::int64_t>({0, nextWindowCenterStart_ - leftContext, bufferStartIndex_}), nextWindowCenterStart_);
}

std::int64_t SlidingWindowAsrManager::frameAlignedWindowStart(std::int64_t earliest, std::int64_t chunkStart) {
    const std::int64_t frame = AsrManager::samplesPerFrame;
    const std::int64_t aligned = (earliest + frame - 1) / frame * frame;
    return aligned <= chunkStart ? aligned : earliest;
}

std::vector<int> SlidingWindowAsrManager::applyGlobalFrameOffset(std::vector<int> timestamps,
                                                                std::int64_t windowStartSample) {
    const auto offset = static_cast<int>(windowStartSample / AsrManager::samplesPerFrame);
    if (timestamps.empty() || offset == 0) return timestamps;
    for (int& t : timestamps) t += offset;
    return timestamps;
}

}  // namespace ostrel
