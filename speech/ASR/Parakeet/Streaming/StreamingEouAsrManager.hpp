#pragma once
// Streaming recogniser for the realtime end-of-utterance models: overlapping windows of
// 16 kHz audio through a cache-carrying encoder and the RNN-T decoder, partial text with token
// times, and an end of utterance confirmed after a quiet stretch of at least the debounce.
//
// Calls are serialised through the recogniser's gate (StreamingOperationGate): the decoding
// operations (load, process, finish, reset, cleanup) run one at a time; appending audio and the
// getters only take the state lock briefly and may run while a chunk is being decoded. The
// callbacks are called with no lock held and may call any operation: a reset from a callback
// stops the feed that called it, a finish from a callback takes the final text.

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
#include "speech/ASR/Parakeet/Streaming/StreamingAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingChunkSize.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingOperationGate.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingWindowFeed.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

class AudioStreamResampler;
class AudioMelSpectrogram;
class RnntDecoder;
class Tokenizer;

class StreamingEouAsrManager final : public StreamingAsrManager,
                                     public StreamingAsrTokenTimestampProvider,
                                     public StreamingAsrRawTokenProvider,
                                     public StreamingAsrEouProvider {
public:
    StreamingEouAsrManager(platform::ml::ModelConfiguration configuration = {},
                           StreamingChunkSize chunkSize = StreamingChunkSize::ms160, int eouDebounceMs = 1280,
                           bool debugFeatures = false);
    ~StreamingEouAsrManager() override;

    // StreamingAsrManager
    std::string displayName() const override;
    void loadModels() override;
    void appendAudio(const platform::AudioPCMBuffer& buffer) override;
    void processBufferedAudio() override;
    std::string finish() override;
    void reset() override;
    void cleanup() noexcept override;
    void setPartialTranscriptCallback(TranscriptCallback callback) override { setPartialCallback(std::move(callback)); }
    std::string getPartialTranscript() const override;

    // Providers
    std::vector<std::int64_t> getTokenTimestampsMs() const override;
    std::vector<std::string> getRawTokenStrings() const override;
    std::vector<std::int64_t> getEouTimestampsMs() const override;

    // The base folder defaults to Application Support/Ostrel/Models/parakeet-eou-streaming;
    // the models live in base + the chunk size's repository folder.
    void loadModels(const std::optional<std::filesystem::path>& to,
                    const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                    DownloadProgressHandler progressHandler = {});
    void loadModels(const std::filesystem::path& from);
    // Application Support/Ostrel/Models/parakeet-eou-streaming: the base folder of loadModels(to:).
    static std::filesystem::path defaultModelsBase();

    // Appends samples that are already 16 kHz mono float (the converter's output).
    void appendSamples(std::span<const float> samples);
    std::string process(const platform::AudioPCMBuffer& buffer);
    void injectSilence(double seconds);
    void saveDebugFeatures(const std::filesystem::path& file) const;

    void setEouCallback(TranscriptCallback callback);
    void setPartialCallback(TranscriptCallback callback);

    StreamingChunkSize chunkSize() const noexcept { return chunkSize_; }
    bool eouDetected() const;
    const platform::ml::ModelConfiguration& configuration() const noexcept { return configuration_; }
    bool debugFeatures() const noexcept { return debugFeatures_; }
    int eouDebounceMs() const;
    void setEouDebounceMs(int ms);
    std::int64_t processedChunks() const;
    std::size_t bufferedSamples() const;
    // The encoder caches now (null before loading); for diagnostics and tests.
    platform::ml::MultiArrayPtr cacheLastChannelLen() const;

private:
    struct Caches {
        platform::ml::MultiArrayPtr preCache, channel, time, len;
    };
    void createFreshCachesLocked();
    void resetLocked();
    // Decodes one window of exactly chunkSamples samples; commits everything (taking the window's
    // advance off the buffer) or nothing, and queues the window's callbacks.
    void processChunk(const streamingFeed::Window& window, PendingCallbacks& callbacks);
    std::optional<streamingFeed::Window> nextWholeWindow() const;
    std::string transcriptLocked() const;

    AppLogger logger_{"StreamingEOU"};
    StreamingOperationGate gate_;    // runs the decoding operations one at a time
    mutable std::mutex stateMutex_;  // guards the fields below
    std::int64_t processedChunks_ = 0;
    std::shared_ptr<platform::ml::Model> streamingEncoder_, decoder_, joint_;
    std::shared_ptr<RnntDecoder> rnntDecoder_;
    std::unique_ptr<AudioStreamResampler> audioStream_;  // one resampler for the whole stream
    std::shared_ptr<Tokenizer> tokenizer_;
    std::unique_ptr<AudioMelSpectrogram> melProcessor_;
    StreamingChunkSize chunkSize_;
    std::vector<float> audioBuffer_;
    std::vector<std::int64_t> accumulatedTokenIds_;
    std::vector<std::int64_t> accumulatedTokenTimestampsMs_;
    std::vector<std::string> accumulatedRawTokenStrings_;
    std::vector<std::int64_t> accumulatedEouTimestampsMs_;
    bool eouDetected_ = false;
    TranscriptCallback eouCallback_, partialCallback_;
    int eouDebounceMs_ = 1280;
    std::optional<std::int64_t> eouFirstDetectedAt_;
    std::int64_t totalSamplesProcessed_ = 0;
    platform::ml::ModelConfiguration configuration_;
    bool debugFeatures_ = false;
    std::vector<float> debugFeatureBuffer_;
    Caches caches_;
};

}  // namespace ostrel
