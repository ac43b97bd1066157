#pragma once
// The English cache-aware streaming recogniser: non-overlapping chunks of 16 kHz audio, widened
// on the left by the mel frames kept from the previous chunk, through a cache-carrying encoder
// and a greedy RNN-T decoder; a running transcript with per-token timings on one clock per stream.
//
// Calls are serialised as in the end-of-utterance recogniser: decoding operations one at a
// time through the gate, appending and the getters under a brief state lock, no lock held
// while the partial callback runs (it may call reset or finish). A chunk commits whole
// (tokens, caches, state, counters, buffer) or not at all.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ml/ModelConfiguration.hpp"
#include "platform/ml/MultiArray.hpp"
#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronChunkSize.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronMelExtractor.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronStreamingConfig.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingOperationGate.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingWindowFeed.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

class AudioStreamResampler;
class Tokenizer;

class StreamingNemotronAsrManager final : public StreamingAsrManager {
public:
    // Without a configuration: compute units cpuAndNeuralEngine, low-precision accumulation allowed.
    explicit StreamingNemotronAsrManager(std::optional<platform::ml::ModelConfiguration> configuration = std::nullopt,
                                         std::optional<NemotronChunkSize> requestedChunkSize = std::nullopt);
    ~StreamingNemotronAsrManager() override;

    std::string displayName() const override;
    void loadModels() override;
    void appendAudio(const platform::AudioPCMBuffer& buffer) override;
    void processBufferedAudio() override;
    std::string finish() override;
    void reset() noexcept override;
    void cleanup() noexcept override;
    void setPartialTranscriptCallback(TranscriptCallback callback) override;
    std::string getPartialTranscript() const override;

    // Parent folder defaults to Application Support/Ostrel/Models.
    void loadModels(const std::optional<std::filesystem::path>& to,
                    const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                    DownloadProgressHandler progressHandler = {});
    void loadModels(const std::filesystem::path& from);

    void appendSamples(std::span<const float> samples);
    void setPartialCallback(TranscriptCallback callback) { setPartialTranscriptCallback(std::move(callback)); }
    std::string process(const platform::AudioPCMBuffer& buffer);
    struct FinishResult {
        std::string text;
        std::vector<TokenTiming> tokenTimings;
    };
    FinishResult finishWithTokenTimings();
    std::vector<TokenTiming> getTokenTimings() const;

    NemotronStreamingConfig config() const;
    void setConfig(const NemotronStreamingConfig& config);
    platform::ml::ModelConfiguration mlConfiguration() const;
    void setMlConfiguration(const platform::ml::ModelConfiguration& configuration);
    std::optional<NemotronChunkSize> requestedChunkSize() const noexcept { return requestedChunkSize_; }
    bool usesFusedDecoder() const;

    // Stream state, for diagnostics and tests.
    std::int64_t processedChunks() const;
    std::int64_t absoluteFrameBase() const;
    std::size_t bufferedSamples() const;
    struct CacheView {
        platform::ml::MultiArrayPtr channel, time, len, mel;
    };
    CacheView caches() const;

    // Pipeline steps, public for diagnostics.
    void resetStates();
    bool encoderProducesNonZeroOutput();

private:
    // Decodes one chunk of exactly chunkSamples samples and commits it whole (taking the chunk's
    // advance off the buffer), queueing the partial callback.
    void processChunk(const streamingFeed::Window& chunk, PendingCallbacks& callbacks);
    bool probeEncoder();
    struct StreamState {
        platform::ml::MultiArrayPtr cacheChannel, cacheTime, cacheLen, melCache, hState, cState;
        std::int32_t lastToken = 1024;
    };
    void resetStatesLocked();
    void resetLocked() noexcept;
    std::string transcriptLocked() const;
    std::optional<streamingFeed::Window> nextWholeChunk() const;

    AppLogger logger_{"NemotronStreaming"};
    StreamingOperationGate gate_;    // runs the decoding operations one at a time
    mutable std::mutex stateMutex_;  // guards the fields below
    std::optional<NemotronMelExtractor> melExtractor_;
    std::shared_ptr<platform::ml::Model> encoder_, decoder_, joint_, decoderJoint_;
    std::unique_ptr<AudioStreamResampler> audioStream_;  // one resampler for the whole stream
    std::shared_ptr<Tokenizer> tokenizer_;
    NemotronStreamingConfig config_;
    std::vector<float> audioBuffer_;
    std::vector<std::int64_t> accumulatedTokenIds_;
    std::vector<TokenTiming> accumulatedTokenTimings_;
    std::int64_t absoluteFrameBase_ = 0;
    std::vector<TokenTiming> lastFinishTokenTimings_;
    StreamState stream_;
    TranscriptCallback partialCallback_;
    std::optional<NemotronChunkSize> requestedChunkSize_;
    std::int64_t processedChunks_ = 0;
    platform::ml::ModelConfiguration mlConfiguration_;
};

}  // namespace ostrel
