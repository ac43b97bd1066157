#pragma once
// The multilingual recogniser's stored state and internal steps, shared by its source files.

#include <chrono>
#include <mutex>

#include "platform/ml/Model.hpp"
#include "platform/ml/State.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronVocabularyBias.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingArrays.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronMelExtractor.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingOperationGate.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"

namespace ostrel {

struct StreamingNemotronMultilingualAsrManager::Impl {
    using ModelPtr = MultilingualModelPtr;
    using ArrayPtr = platform::ml::MultiArrayPtr;
    using Options = std::optional<platform::ml::PredictionOptions>;

    // Everything a chunk changes: copied before a chunk, written back only when it succeeds.
    struct Stream {
        ArrayPtr cacheChannel, cacheTime, cacheLen;
        std::shared_ptr<platform::ml::State> encoderState;
        ArrayPtr melCache, prefetchedMel, prefetchedEncoded, prefetchedEncoderProj, prefetchedCacheChannel,
            prefetchedCacheTime, prefetchedCacheLen;
        ArrayPtr hState, cState;
        std::int32_t lastToken = 13087;
        std::vector<std::int64_t> accumulatedTokenIds;
        std::vector<TokenTiming> accumulatedTokenTimings;
        std::int64_t absoluteFrameBase = 0;
        std::int64_t processedChunks = 0;
        std::optional<std::string> firstDetectedLanguage;
        std::int64_t vadConsecutiveLowChunks = 0;
    };

    // Decoder working state of one chunk.
    struct DecoderState {
        ArrayPtr h, c;
        std::int32_t token = 0;
    };

    struct PrefetchResult {
        ArrayPtr encoded, encoderProj, cacheChannel, cacheTime, cacheLen, newMelCache;
    };

    // Held by every operation and most accessors; given up only while callbacks run.
    StreamingOperationGate gate;
    // What the transcript getters read, as the last committed chunk left it: they take only the
    // short state lock, so they never wait for a chunk loop.
    struct Published {
        std::vector<std::int64_t> tokenIds;
        std::vector<TokenTiming> tokenTimings;
        std::optional<std::string> firstDetectedLanguage;
        std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    };
    // Guards `published`, `audioBuffer` and `audioBufferOffset`; never held across a model call.
    mutable std::mutex stateMutex;
    Published published;
    // Callbacks a chunk or a re-decode queued, called by the operation with the gate given up.
    PendingCallbacks pendingCallbacks;
    AppLogger logger{"NemotronMultilingualStreaming"};
    const platform::Environment* environment = nullptr;
    NemotronMultilingualSettings settings;

    std::optional<NemotronMelExtractor> melExtractor, prefetchMelExtractor;
    ModelPtr encoder, decoder, joint, decoderJoint, decoderJointArgmax, decoderJointNoEncProj, jointNoEncProjBatched;
    std::int64_t jointNoEncProjBatchedK = 8;
    std::unique_ptr<AudioStreamResampler> audioStream;  // one resampler for the whole stream
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    NemotronMultilingualStreamingConfig config;
    bool appendTerminalPunctuation = false;
    std::vector<float> audioBuffer;
    std::size_t audioBufferOffset = 0;
    std::vector<CustomVocabularyTerm> vocabularyTerms;
    std::optional<NemotronVocabularyBias> vocabularyBias;
    std::optional<std::filesystem::path> modelDirectory;
    std::vector<TokenTiming> lastFinishTokenTimings;
    Stream stream;

    Options encoderPredictionOptions, decoderPredictionOptions, jointPredictionOptions, decoderJointPredictionOptions,
        decoderJointArgmaxPredictionOptions, decoderJointNoEncProjPredictionOptions,
        jointNoEncProjBatchedPredictionOptions;
    ArrayPtr encoderStepBuf, encoderProjStepBuf, encProjBatchReusable, tokenInputBuf, tokenLenBuf;

    std::uint64_t prepNanos = 0, encNanos = 0, decNanos = 0;
    std::int64_t chunkCount = 0, vadSkipCount = 0;
    std::int64_t specWindowsTotal = 0, specWindowsAllBlank = 0, specWindowsHitNonBlank = 0;
    std::map<std::string, std::int64_t> predictionCounts;

    // Blank-span rescue.
    std::int64_t rescueFrameCursor = 0;
    bool rescueSpanOpen = false;
    std::int64_t rescueSpanStartFrame = 0, rescueSpanLastSpeechFrame = 0, rescueSpanSpeechWindows = 0,
                 rescueSpanPreRollFrames = 0, rescueSilentWindowRun = 0;
    std::vector<float> rescueSpanAudio;
    bool rescueSpanOverflowed = false;
    std::vector<float> rescuePreRollTail;
    bool inBlankRescue = false;
    std::int64_t detectedBlankSpanCount = 0, blankRescueCount = 0;

    std::int32_t currentPromptId = 101;
    std::optional<std::string> currentLanguageCode;
    bool useForcedPrefix = false;
    PartialCallback partialCallback;
    std::int64_t lastFinishTokenCount = 0;
    std::optional<std::string> lastFinishDetectedLanguage;
    std::int64_t lastFinishProcessedChunks = 0;
    platform::ml::ModelConfiguration mlConfiguration;

    const platform::Environment& env() const;

    // Lifecycle.
    // Copies the stream's transcript, timings, language and the tokenizer for the getters; a
    // language a getter found in the transcript is kept.
    void publish();
    void resetStatesLocked();
    void resetLocked() noexcept;
    void applyForcedPrefixLocked();
    bool ready(bool needTokenizer) const;

    // Loading.
    std::filesystem::path locate(const std::filesystem::path& folder, const std::string& compiled,
                                 const std::string& uncompiled);
    std::optional<std::filesystem::path> locateOptional(const std::filesystem::path& folder, const std::string& compiled,
                                                        const std::string& uncompiled);
    void loadModelsLocked(const std::filesystem::path& from);
    void makeOptionsAndBuffers();
    void readBatchWidth(bool log);
    void warmupModels();

    // Chunk pipeline.
    void processChunk(std::span<const float> samples, const std::vector<float>* next);
    // Decodes every whole buffered chunk; false when a reset or clean-up from a callback cut it short.
    bool runChunkLoop(StreamingOperationGate::Turn& turn);
    // Takes `count` decoded samples off the front of the buffer; after the tail an empty
    // buffer starts again at offset 0.
    void consumeBuffered(std::size_t count, bool tail = false);
    // Calls the queued callbacks with the gate given up; false when a reset or clean-up ran meanwhile.
    bool flushCallbacks(StreamingOperationGate::Turn& turn);
    FinishResult finishLocked(StreamingOperationGate::Turn& turn);
    void decodeGreedy(Stream& s, DecoderState& d, const platform::ml::MultiArray& encoded,
                      const ArrayPtr& encoderProj, std::int64_t frames, std::vector<std::int64_t>& newTokens);
    void decodeSpeculative(Stream& s, DecoderState& d, const platform::ml::MultiArray& encoded,
                           const platform::ml::MultiArray& encoderProj, std::int64_t frames,
                           std::vector<std::int64_t>& newTokens);
    void emitToken(Stream& s, DecoderState& d, std::int64_t token, std::int64_t frame, ArrayPtr h, ArrayPtr c,
                   std::vector<std::int64_t>& newTokens);
    // One decoder step through the first loaded decode path: B3 (with an encoder-projection
    // step), B2 (unless the vocabulary bias wants logits), B1, else the bare pair. Greedy
    // decoding and the speculative drain differ only in their failure messages and in the
    // options of the bare pair.
    struct StepKind {
        const char* b3Failed;
        const char* b2Failed;
        const char* b1Failed;
        const char* decoderFailed;
        const char* jointFailed;
        bool bareUsesOptions;
    };
    static const StepKind greedyStep, drainStep;
    struct StepResult {
        std::int64_t token = 0;
        ArrayPtr h, c;
    };
    StepResult decodeStep(std::map<std::string, platform::ml::FeatureValue> in, const ArrayPtr& step,
                          const ArrayPtr& projStep, const StepKind& kind);
    platform::ml::DictionaryFeatureProvider predict(const std::string& role, const ModelPtr& model,
                                                    const platform::ml::FeatureProvider& input, const Options& options);
    bool smartSpeculativeAllowed() const;

    // Token timing, language pieces.
    void appendTokenTiming(Stream& s, std::int64_t tokenId, std::int64_t frameInChunk);
    std::optional<std::string> tokenizerPiece(std::int64_t id) const;

    // Vocabulary bias.
    void rebuildVocabularyBias();
    void loadLogitsStepDecoderForVocabulary();
    bool prefersLogits() const;
    std::int64_t selectToken(const platform::ml::MultiArray& logits);
    std::int64_t chooseBiased(std::int64_t argmaxIndex, const std::function<float(std::int64_t)>& value,
                              std::int64_t count);
    void logBiasFlip(std::int64_t a, float va, std::int64_t chosen, float vc) const;

    // Blank-span rescue.
    void resetRescueState();
    void updateRescueSpans(std::span<const float> chunk, std::int64_t chunkStartFrame);
    void closeSpanAndMaybeRescue();
    void rescueDecode(const std::vector<float>& span, std::int64_t spanStartFrame, std::int64_t spanEndFrame);
    void resetDecodingStates();

    static std::uint64_t nowNanos() {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
};

// Array helpers of the pipeline (sources read through their strides; results dense float32).
namespace multilingualArrays {
platform::ml::MultiArrayPtr prependMelCachePure(const platform::ml::MultiArray* melCache,
                                                const platform::ml::MultiArray& chunkMel, std::int64_t totalMelFrames,
                                                std::int64_t melFeatures, std::int64_t preEncodeCache);
platform::ml::MultiArrayPtr extractMelCachePure(const platform::ml::MultiArray& chunkMel, std::int64_t melFeatures,
                                                std::int64_t preEncodeCache);
platform::ml::MultiArrayPtr sliceDecoderOutput(const platform::ml::MultiArray& decoderOut);
void fillEncoderStep(platform::ml::MultiArray& into, const platform::ml::MultiArray& encoded, std::int64_t t);
platform::ml::MultiArrayPtr extractEncoderStep(const platform::ml::MultiArray& encoded, std::int64_t t);
void fillEncoderProjStep(platform::ml::MultiArray& into, const platform::ml::MultiArray& proj, std::int64_t t);
platform::ml::MultiArrayPtr extractEncoderProjStep(const platform::ml::MultiArray& proj, std::int64_t t);
// Element i of a float16 or float32 array at element offset `offset` from its start.
float readFloat(const platform::ml::MultiArray& a, std::int64_t offset);
using streamingArrays::int32Array;
std::shared_ptr<platform::ml::State> cloneState(const platform::ml::Model& model, platform::ml::State& state);
}  // namespace multilingualArrays

}  // namespace ostrel
