#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/Audio/AudioBuffer.hpp"
#include "platform/Channel.hpp"
#include "speech/ASR/Parakeet/VocabularyBoostingSession.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrConfig.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowUpdateStream.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"
#include "speech/Shared/Audio/AudioSource.hpp"

namespace ostrel {

// Live recognition of an audio stream of any length with the batch recogniser, whose model takes
// at most 15 s at a time. Buffers of any format are converted to 16 kHz mono, buffered and cut
// into overlapping windows; each decoded window publishes one update and moves text between the
// volatile and the confirmed transcript. Every operation may be called from any thread; decoding
// runs on the recogniser's own thread and never holds the recogniser's lock.
class SlidingWindowAsrManager {
public:
    // The decode of one window: the batch recogniser's transcribeChunk unless another is given.
    using WindowDecoder = std::function<AsrManager::ChunkResult(
        AsrManager& asr, const std::vector<float>& window, TdtDecoderState& decoderState,
        const std::vector<int>& previousTokens, const std::optional<std::vector<int>>& previousTokenTimestamps,
        int globalFrameOffset, bool isLastChunk, std::optional<Language> language, std::stop_token stop)>;

    explicit SlidingWindowAsrManager(SlidingWindowAsrConfig config = SlidingWindowAsrConfig::defaultConfig(),
                                     WindowDecoder decoder = {});
    ~SlidingWindowAsrManager();
    SlidingWindowAsrManager(const SlidingWindowAsrManager&) = delete;
    SlidingWindowAsrManager& operator=(const SlidingWindowAsrManager&) = delete;

    // Boosts each window's text with the user's vocabulary; the session's errors pass through and
    // leave the earlier setting in place.
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     const std::optional<VocabularyRescorer::Config>& config = std::nullopt);
    void setVocabularyBoosting(std::shared_ptr<const VocabularyBoostingSession> session);
    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting() const;

    // Downloads (when missing) and loads the v3 model set, then loadModels(models).
    void loadModels(const std::optional<std::filesystem::path>& to, DownloadProgressHandler progressHandler = {});
    // A new batch recogniser over an already loaded (and possibly shared) model set.
    void loadModels(const AsrModels& models);

    // Validates the configuration and starts consuming the intake. Throws invalidConfiguration,
    // ASRError::notInitialized before any model set was loaded, and allocation errors.
    void startStreaming(AudioSource source = AudioSource::microphone);
    // Queues one buffer (any rate, channel count and sample format) and returns at once; buffers
    // queued after finish() or cancel() are dropped.
    void streamAudio(const platform::AudioPCMBuffer& buffer);
    // A new update stream; it replaces the one handed out before (which then receives nothing more).
    SlidingWindowUpdateStream transcriptionUpdates();

    // Ends the intake, waits for the queued audio to be decoded and returns the whole text. Throws
    // the last window error when no window could be decoded, or the recognition thread's error.
    std::string finish();
    // Empty transcripts and a fresh time axis; streaming goes on with the next buffer. A window
    // being decoded meanwhile is discarded.
    void reset();
    // Releases the batch recogniser (after cancel()).
    void cleanup();
    // Ends the intake and the update stream; nothing more is decoded.
    void cancel();

    std::string volatileTranscript() const;
    std::string confirmedTranscript() const;
    AudioSource source() const;
    int processedChunks() const;
    int failedWindowCount() const;
    std::optional<SlidingWindowAsrError> lastWindowError() const;
    const SlidingWindowAsrConfig& config() const noexcept { return config_; }

    // Joins the current volatile text and a new window's text with one space (empty parts left out).
    static std::string appendingVolatile(const std::string& current, const std::string& text);
    // Window-relative encoder frames to the stream's absolute frames.
    static std::vector<int> applyGlobalFrameOffset(std::vector<int> timestamps, std::int64_t windowStartSample);
    // Where a window starts, given the earliest sample its left context reaches: the first encoder frame
    // boundary (a multiple of 1,280 samples) from there on, so every window hears the audio at the phase
    // of the encoder's 8x subsampling that the others and batch transcription's chunks hear it at, and
    // its frames are counted from a whole frame. The left context is then up to 1,279 samples shorter; a
    // window whose chunk itself starts off a frame boundary, with less left context than that, keeps
    // `earliest`, so no sample of its chunk is skipped.
    static std::int64_t frameAlignedWindowStart(std::int64_t earliest, std::int64_t chunkStart);

private:
    // Where the next window starts: its left context, within the buffered audio, from a frame boundary.
    // Called with the lock held.
    std::int64_t nextWindowStart(std::int64_t leftContext) const;
    void runRecognition(std::stop_token stop);
    void appendSamplesAndProcess(const std::vector<float>& samples, std::stop_token stop);
    void flushRemaining(std::stop_token stop);
    // False when a reset or a new start happened while the window was decoded: its result was
    // discarded and the window schedule has restarted.
    bool processWindow(const std::vector<float>& window, std::int64_t windowStartSample, bool isLastChunk,
                       std::stop_token stop);
    void updateTranscriptionState(const ASRResult& result, bool shouldConfirm);  // lock held
    void attemptErrorRecovery(const std::exception& error);
    void resetDecoderForRecovery();
    static TdtDecoderState freshDecoderState(const AsrManager& asr);
    double receivedSeconds() const;  // lock held
    void publish(SlidingWindowTranscriptionUpdate update);

    AppLogger logger_{"SlidingWindowASR"};
    // One resampler for the whole stream, used by the recognition thread (reset() forgets its delay).
    const std::unique_ptr<AudioStreamResampler> audioStream_ = std::make_unique<AudioStreamResampler>();
    const SlidingWindowAsrConfig config_;
    const WindowDecoder decoder_;
    platform::Channel<platform::AudioPCMBuffer> intake_;
    const std::shared_ptr<SlidingWindowUpdateSlot> updates_ = std::make_shared<SlidingWindowUpdateSlot>();

    mutable std::mutex mutex_;
    std::shared_ptr<AsrManager> asrManager_;
    std::jthread recognizerTask_;
    std::shared_future<void> recognizerDone_;
    bool recognizerRunning_ = false;
    AudioSource audioSource_ = AudioSource::microphone;
    std::optional<TdtDecoderState> decoderState_;
    std::vector<int> accumulatedTokens_;
    std::vector<int> accumulatedTokenTimestamps_;
    std::vector<float> sampleBuffer_;
    std::int64_t bufferStartIndex_ = 0;
    std::int64_t nextWindowCenterStart_ = 0;
    std::string volatileTranscript_;
    std::string confirmedTranscript_;
    int processedChunks_ = 0;
    int failedWindowCount_ = 0;
    std::optional<SlidingWindowAsrError> lastWindowError_;
    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting_;
    // Counts resets and starts, so a window decoded across one is recognised as stale.
    std::uint64_t generation_ = 0;
};

}  // namespace ostrel
