#pragma once
// The multilingual cache-aware streaming recogniser: one live stream in any language of the
// multilingual model set, loaded from one variant folder or adopted from a model set shared
// by many streams. Audio goes in through process(samples) in fixed chunks; every chunk passes
// an energy gate, the mel cache, the cache-carrying encoder (the next chunk's encoder runs on
// a second thread while this one decodes) and a greedy or speculative transducer decoder,
// with an optional custom-vocabulary logit bias and a re-decode of speech spans that left
// nothing lexical.
//
// Operations of one recogniser run one at a time (a call waits for the running one), through
// the gate every streaming recogniser uses (StreamingOperationGate). The partial callback runs
// on the calling thread after its chunk is committed, with the gate given up: it may read the
// getters and call any operation; a reset from it stops the feed that called it, and a finish
// from it takes the final text.
// A chunk commits whole: when it fails, tokens, timings, caches, decoder state and counters
// stay as they were, so decoding it again gives what a first run would have given.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ml/ModelConfiguration.hpp"
#include "platform/ml/MultiArray.hpp"
#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/CustomVocabularyContext.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronMultilingualSettings.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronMultilingualStreamingConfig.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronMultilingualTokenizer.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"

namespace platform {
class AudioPCMBuffer;
class Environment;
namespace ml {
class Model;
class State;
}  // namespace ml
}  // namespace platform

namespace ostrel {

class AudioConverter;

using MultilingualModelPtr = std::shared_ptr<platform::ml::Model>;

// A model set loaded once and only read by the recognisers that adopt it.
struct SharedNemotronMultilingualModels {
    MultilingualModelPtr encoder;
    MultilingualModelPtr decoder;
    MultilingualModelPtr joint;
    MultilingualModelPtr decoderJoint;
    MultilingualModelPtr decoderJointArgmax;
    MultilingualModelPtr decoderJointNoEncProj;
    MultilingualModelPtr jointNoEncProjBatched;
    bool encoderIsStateful = false;
    NemotronMultilingualStreamingConfig config;
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    platform::ml::ModelConfiguration mlConfiguration;
};

class StreamingNemotronMultilingualAsrManager {
public:
    using PartialCallback = std::function<void(const std::string&)>;

    // Without a configuration: compute units cpuAndNeuralEngine, low-precision accumulation allowed.
    explicit StreamingNemotronMultilingualAsrManager(
        std::optional<platform::ml::ModelConfiguration> configuration = std::nullopt);
    ~StreamingNemotronMultilingualAsrManager();
    StreamingNemotronMultilingualAsrManager(const StreamingNemotronMultilingualAsrManager&) = delete;
    StreamingNemotronMultilingualAsrManager& operator=(const StreamingNemotronMultilingualAsrManager&) = delete;

    // Where the switches read at each use come from (the process environment unless set);
    // the reader must outlive the recogniser.
    void setEnvironment(const platform::Environment& environment);
    // The switches read once per process, unless a caller hands its own.
    void setPipelineSettings(const NemotronMultilingualSettings& settings);
    NemotronMultilingualSettings pipelineSettings() const;

    // Language and prompt.
    void setPartialCallback(PartialCallback callback);
    void setLanguage(const std::optional<std::string>& code);
    void setForcedPrefix(bool enabled);
    bool forcedPrefixEnabled() const;
    // Throws std::out_of_range for a value outside 32 bits.
    void setPromptId(std::int64_t id);
    std::int64_t promptId() const;
    std::optional<std::string> detectedLanguage() const;
    std::optional<std::string> currentLanguageCode() const;

    // Loading.
    void loadModels(const std::filesystem::path& from);
    void loadFromShared(const SharedNemotronMultilingualModels& shared);
    static SharedNemotronMultilingualModels preloadShared(
        const std::filesystem::path& from, std::optional<platform::ml::ModelConfiguration> configuration = std::nullopt);
    // The same, reading the compute-unit switch from `environment` instead of the process environment.
    static SharedNemotronMultilingualModels preloadShared(const std::filesystem::path& from,
                                                          std::optional<platform::ml::ModelConfiguration> configuration,
                                                          const platform::Environment& environment);
    std::optional<std::filesystem::path> locateOptionalModelBundle(const std::filesystem::path& folder,
                                                                   const std::string& compiled,
                                                                   const std::string& uncompiled);
    std::filesystem::path locateModelBundle(const std::filesystem::path& folder, const std::string& compiled,
                                            const std::string& uncompiled);

    // Lifecycle.
    void reset() noexcept;
    void applyForcedPrefixIfNeeded();
    void cleanup() noexcept;
    void resetStates();

    // Audio intake and results.
    void appendAudio(const platform::AudioPCMBuffer& buffer);
    std::string process(const platform::AudioPCMBuffer& audioBuffer);
    std::string process(std::span<const float> samples);
    std::string finish();
    struct FinishResult {
        std::string text;
        std::vector<TokenTiming> timings;
    };
    FinishResult finishWithTokenTimings();
    std::string getPartialTranscript();
    std::vector<TokenTiming> getTokenTimings() const;
    struct DecodeStats {
        std::int64_t tokenCount = 0;
        std::optional<std::string> detectedLanguage;
        std::int64_t processedChunks = 0;
        bool operator==(const DecodeStats&) const = default;
    };
    DecodeStats lastDecodeStats() const;
    static std::string tidyTerminalPunctuation(const std::string& text, const std::optional<std::string>& language);
    bool appendTerminalPunctuation() const;
    void setAppendTerminalPunctuation(bool on);

    // Custom vocabulary.
    void setCustomVocabulary(const std::vector<CustomVocabularyTerm>& terms);
    bool hasVocabularyBias() const;
    bool vocabularyBiasPrefersLogits() const;
    // The chosen token of a logits array (contiguous float32, one value per token).
    std::int64_t selectToken(const platform::ml::MultiArray& logits);

    // Blank-span rescue.
    static bool containsLexicalContent(const std::string& text);

    // Statistics.
    std::uint64_t prepNanos() const;
    std::uint64_t encNanos() const;
    std::uint64_t decNanos() const;
    std::int64_t chunkCount() const;
    std::int64_t vadSkipCount() const;
    std::int64_t specWindowsTotal() const;
    std::int64_t specWindowsAllBlank() const;
    std::int64_t specWindowsHitNonBlank() const;
    std::int64_t detectedBlankSpanCount() const;
    std::int64_t blankRescueCount() const;
    // Predictions run per model role ("encoder", "encoderPrefetch", "decoder", "joint",
    // "decoderJoint", "decoderJointArgmax", "decoderJointNoEncProj", "jointNoEncProjBatched"),
    // warm-up excluded.
    std::map<std::string, std::int64_t> predictionCounts() const;

    // Read access for diagnostics and tests.
    NemotronMultilingualStreamingConfig config() const;
    platform::ml::ModelConfiguration mlConfiguration() const;
    std::optional<std::filesystem::path> modelDirectory() const;
    std::int64_t jointNoEncProjBatchedK() const;
    struct Models {
        MultilingualModelPtr encoder, decoder, joint, decoderJoint, decoderJointArgmax, decoderJointNoEncProj,
            jointNoEncProjBatched;
    };
    Models models() const;
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer() const;
    struct StreamView {
        platform::ml::MultiArrayPtr cacheChannel, cacheTime, cacheLen, melCache, hState, cState, prefetchedEncoded;
        std::shared_ptr<platform::ml::State> encoderState;
        std::int32_t lastToken = 0;
        std::vector<std::int64_t> accumulatedTokenIds;
        std::int64_t absoluteFrameBase = 0;
        std::int64_t processedChunks = 0;
        std::size_t bufferedSamples = 0;
        std::size_t audioBufferOffset = 0;
        std::int64_t rescueFrameCursor = 0;
        bool rescueSpanOpen = false;
    };
    StreamView stream() const;
    struct Buffers {
        platform::ml::MultiArrayPtr encoderStepBuf, encoderProjStepBuf, tokenInputBuf, tokenLenBuf;
        std::map<std::string, bool> hasPredictionOptions;
    };
    Buffers buffers() const;

    // Static helpers of loading.
    static platform::ml::ModelConfiguration computeUnitOverride(const std::string& name,
                                                                const platform::ml::ModelConfiguration& base,
                                                                const AppLogger& logger,
                                                                const platform::Environment& environment);
    static std::optional<platform::ml::PredictionOptions> makePredictionOptions(const MultilingualModelPtr& model);
    static const std::vector<std::string>& loopbackOutputNames();

    // Variant download.
    static std::string languageDirectory(const std::string& code);
    static std::filesystem::path downloadVariant(const std::string& languageCode, std::int64_t chunkMs,
                                                 const std::optional<std::filesystem::path>& to = std::nullopt,
                                                 DownloadProgressHandler progressHandler = {});
    static SharedNemotronMultilingualModels downloadAndPreloadShared(
        const std::string& languageCode, std::int64_t chunkMs, const std::optional<std::filesystem::path>& to = std::nullopt,
        std::optional<platform::ml::ModelConfiguration> configuration = std::nullopt,
        DownloadProgressHandler progressHandler = {});
    static bool tokenizerHasCorruptBlankEntry(const std::filesystem::path& tokenizerFile,
                                              const std::filesystem::path& metadataFile);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel
