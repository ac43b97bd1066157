#pragma once
// The streaming recogniser of the unified model family: audio of any format to 16 kHz,
// overlapping windows of left context, one chunk and a look-ahead through the streaming
// encoder, and of each window only the frames no earlier window decoded (the look-ahead
// excepted) through one RNN-T decoder that lives for the whole stream. Keeps a running
// transcript with token timings and can rescore it against a user's vocabulary, segment by
// segment.
//
// Decoding operations (load, process, finish, reset, cleanup, vocabulary) run one at a time
// through the gate; appending audio and the getters take the state lock briefly and may run
// meanwhile. No lock is held while the partial callback runs: it may call any operation, and a
// reset from it stops the feed that called it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedMelFrameCache.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedRecogniserCore.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedStreamingWindower.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"

namespace ostrel {

class StreamingUnifiedAsrManager final : public StreamingAsrManager, public UnifiedRecogniserCore {
public:
    // Without a configuration: CPU and Neural Engine, low-precision accumulation allowed.
    StreamingUnifiedAsrManager(std::optional<platform::ml::ModelConfiguration> configuration, const UnifiedConfig& config,
                               UnifiedEncoderPrecision encoderPrecision);
    ~StreamingUnifiedAsrManager() override;

    // "Parakeet Unified 0.6B (<latency>ms)"
    std::string displayName() const override;
    void loadModels() override;
    // Fetches the repository into `to` (default Application Support/Ostrel/Models) when files
    // are missing, then loads it.
    void loadModels(const std::optional<std::filesystem::path>& to,
                    const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                    DownloadProgressHandler progressHandler = {});
    // Loads from a repository folder that already holds the files.
    void loadModels(const std::filesystem::path& from);

    // Only audio appended from now on is rescored; the text so far stays as it is.
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     const std::optional<VocabularyRescorer::Config>& config = std::nullopt,
                                     const std::optional<std::filesystem::path>& ctcModelDirectory = std::nullopt);

    void appendAudio(const platform::AudioPCMBuffer& buffer) override;
    // Samples that are already 16 kHz mono float.
    void appendSamples(std::span<const float> samples);
    void processBufferedAudio() override;
    // Decodes the held-back look-ahead too; a second finish returns the same text.
    std::string finish() override;
    std::string getPartialTranscript() const override;
    void setPartialTranscriptCallback(TranscriptCallback callback) override;
    std::vector<TokenTiming> consumeTokenTimings();
    std::vector<WordTiming> consumeWordTimings();
    void reset() override;
    void cleanup() noexcept override;

    // Stream state, for diagnostics and tests.
    std::int64_t processedChunks() const;
    std::vector<std::int64_t> accumulatedTokenIds() const;
    std::size_t keptSamples() const;
    std::int64_t samplesGlobalStart() const;
    std::size_t vocabularyAudioSamples() const;
    bool hasVocabularyBoosting() const;
    // Log-mel frames the front end has computed since the recogniser was made.
    std::int64_t computedMelFrames() const noexcept { return computedMelFrames_.load(); }

    static constexpr double vocabSegmentSeconds = 15.0;
    static constexpr double vocabPreRollSeconds = 1.0;

private:
    // False when a reset or clean-up from a callback cut the feed short.
    bool processWindows(StreamingOperationGate::Turn& turn, bool isFinal);
    void processWindow(const UnifiedStreamingWindower::WindowPlan& plan, PendingCallbacks& callbacks);
    void trimSamplesLocked();
    void maybeRescoreSegment(bool force, PendingCallbacks& callbacks);
    std::optional<std::size_t> vocabSegmentCut(bool force) const;
    void dropVocabAudioLocked(std::int64_t count);
    std::string transcriptLocked() const;
    void resetLocked();

    UnifiedMelFrameCache melCache_;  // rows of this stream's windows; used under the gate only
    std::atomic<std::int64_t> computedMelFrames_{0};
    std::vector<float> samples_;
    bool finished_ = false;           // finish() planned the final window; later audio is dropped
    bool warnedAfterFinish_ = false;  // the drop is said once per stream
    std::int64_t samplesGlobalStart_ = 0;
    UnifiedStreamingWindower windower_;
    std::vector<std::int64_t> accumulatedTokenIds_;
    std::string transcriptCache_;
    std::vector<TokenTiming> pendingTokenTimings_;
    TranscriptCallback partialCallback_;
    std::int64_t processedChunks_ = 0;
    std::string rescoredTranscript_;
    std::vector<TokenTiming> vocabTimings_;
    std::vector<float> vocabAudio_;
    std::int64_t vocabAudioGlobalStart_ = 0;
};

}  // namespace ostrel
