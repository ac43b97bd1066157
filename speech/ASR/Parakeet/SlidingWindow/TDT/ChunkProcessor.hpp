#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioSampleSource.hpp"
#include "speech/Shared/TokenLanguageFilter.hpp"

namespace ostrel {

class AsrManager;

// One decoded token of a chunk; `timestamp` counts 80 ms encoder frames from the start of the
// whole recording, `duration` is in frames (0 when the decoder gave none).
struct ChunkToken {
    std::int64_t token = 0;
    std::int64_t timestamp = 0;
    float confidence = 0;
    std::int64_t duration = 0;
    bool operator==(const ChunkToken&) const = default;
};

// Long-audio recognition: lays a recording out in overlapping chunks, decodes them on a pool of
// recognisers that share one loaded model set, and merges their token lists into one result.
// A plain value, copied freely; nothing in it changes after it is built.
struct ChunkProcessor {
    static constexpr std::int64_t samplesPerFrame = 1280;
    static constexpr std::int64_t maxModelSamples = 240000;

    std::shared_ptr<const AudioSampleSource> sampleSource;
    std::int64_t totalSamples = 0;
    AppLogger logger{"ChunkProcessor"};
    double overlapSeconds = 2.0;
    std::int64_t melContextSamples = 1280;
    std::int64_t noMelWarmupPrefixFrames = 0;

    // The processor the batch recogniser builds over a source: 2 s overlap, one frame of mel
    // context, no warm-up prefix.
    static ChunkProcessor standard(std::shared_ptr<const AudioSampleSource> source);

    struct ChunkStartDecision {
        std::int64_t start = 0;
        bool useWarmupPrefix = false;
        bool operator==(const ChunkStartDecision&) const = default;
    };

    struct ChunkLayout {
        std::int64_t chunkSamples = 0;
        std::int64_t strideSamples = 0;
        std::int64_t melContextSamples = 0;
        std::int64_t warmupPrefixSamples = 0;
        bool operator==(const ChunkLayout&) const = default;
    };

    using ProgressHandler = std::function<void(double)>;
    using SpliceSafeIds = std::optional<std::set<std::int64_t>>;
    using CaseVariantIds = std::optional<std::map<std::int64_t, std::int64_t>>;

    // --- Layout (sample indices at 16 kHz; read errors of the source pass through).
    ChunkLayout chunkLayout(bool melChunkContext, std::optional<AsrModelVersion> modelVersion) const;
    std::int64_t strideSamples(std::int64_t chunkSamples) const;
    std::vector<ChunkStartDecision> regularChunkStarts(std::int64_t strideSamples) const;
    std::vector<ChunkStartDecision> silenceAlignedChunkStarts(std::int64_t chunkSamples, std::int64_t strideSamples,
                                                              bool canUseWarmupPrefix) const;
    bool shouldUseWarmupPrefix(std::int64_t at) const;
    float boundaryEnergyScore(std::int64_t centeredAt, std::int64_t halfWindowSamples) const;
    // Where the speech ends: the end of the last 1,280-sample block (aligned to the end) whose
    // RMS reaches 0.0005; the whole length when there is none.
    std::int64_t speechEndSamples() const;

    // --- The run: the whole recording to one result. Decodes on `manager` and clones of it;
    // throws the decoder's errors, ASRError::processingFailed for misaligned decoder output, the
    // source's errors and platform::Cancelled when `stop` is requested.
    ASRResult process(AsrManager& manager, std::chrono::steady_clock::time_point startTime,
                      const ProgressHandler& progressHandler = {}, std::optional<Language> language = std::nullopt,
                      std::stop_token stop = {}) const;
    // The caller followed by count − 1 clones sharing its models; none when count < 1 or the
    // caller has no model set. The caller's entry does not own it.
    static std::optional<std::vector<std::shared_ptr<AsrManager>>> makeWorkerPool(AsrManager& manager, int count);

    // --- Merging of chunk token lists (pure).
    static SpliceSafeIds spliceSafeTokenIds(const Vocabulary& vocabulary);
    static CaseVariantIds caseVariantCanonicalIds(const Vocabulary& vocabulary);
    std::vector<ChunkToken> mergeChunks(const std::vector<ChunkToken>& left, const std::vector<ChunkToken>& right,
                                        const SpliceSafeIds& spliceSafeTokenIds,
                                        const CaseVariantIds& caseVariantCanonicalIds) const;
    static std::vector<ChunkToken> enforceMonotonicTimestamps(std::vector<ChunkToken> tokens);
    std::vector<ChunkToken> collapseSeamWordDuplicates(const std::vector<ChunkToken>& tokens,
                                                       const Vocabulary& vocabulary) const;
    // A piece that starts a word ("▁" or a space first) or holds only punctuation and symbols.
    static bool isSpliceSafePiece(const std::string& piece);
    // A non-empty piece whose characters are all punctuation or symbols.
    static bool isPunctuationOnlyPiece(const std::string& piece);

    // --- Seam-gap repair.
    float adaptiveSpeechRmsThreshold() const;
    double speechLikeSeconds(std::int64_t from, std::int64_t to, float threshold) const;
    std::vector<ChunkToken> repairSeamGaps(const std::vector<ChunkToken>& tokens, AsrManager& manager,
                                           int decoderLayers, std::int64_t maxModelSamples, double minGapSeconds,
                                           float speechRmsThreshold, const SpliceSafeIds& spliceSafeTokenIds,
                                           const Vocabulary& vocabulary, std::optional<Language> language,
                                           std::stop_token stop = {}) const;

    // --- Dual-decode arbitration: three candidate layouts probed on the first chunks, the rest
    // decoded with the one chosen (v3 model sets without mel context, when configured).
    enum class DualDecodeLayout { A, B, C };  // silence-aligned; with warm-up prefixes; fixed grid

    // One decode of a zero-padded window with a fresh decoder state.
    struct ChunkInferenceRequest {
        std::vector<float> samples;  // padded to the model window
        int originalLength = 0;
        int actualAudioFrames = 0;
        int decoderLayers = 2;
        int contextFrameAdjustment = 0;  // leading frames of context the decoder skips
        bool isLastChunk = false;
        int globalFrameOffset = 0;
        std::optional<Language> language;
        std::optional<int> emitTokensAfterGlobalFrame;
        std::optional<int> initialTimeIndexOverride;
    };
    struct ChunkInferenceOutput {
        std::vector<int> ySequence;
        std::vector<int> timestamps;  // global encoder frames
        std::vector<float> tokenConfidences;
        std::vector<int> tokenDurations;
        int encoderSequenceLength = 0;
    };
    using ChunkInference = std::function<ChunkInferenceOutput(const ChunkInferenceRequest&, std::stop_token)>;
    // The decode of `asr` (executeMLInferenceWithTimings).
    static ChunkInference inferenceOf(AsrManager& asr);
    // The decode every chunk and seam-gap window of a run goes through; when empty, the
    // recogniser's own (inferenceOf) on the worker that takes the chunk.
    ChunkInference chunkDecode;
    ChunkInference decodeOn(AsrManager& asr) const { return chunkDecode ? chunkDecode : inferenceOf(asr); }

    // What the probe measured, as 32-bit floats.
    struct DualDecodeMeasures {
        std::int64_t nA = 0, nB = 0, nC = 0;
        float confA = 0, confB = 0, confC = 0;
        float ratioBA = 1, ratioCA = 1;
        float agreement = 1;
    };
    static DualDecodeMeasures measureProbe(const std::vector<std::vector<ChunkToken>>& probeA,
                                           const std::vector<std::vector<ChunkToken>>& probeB,
                                           const std::vector<std::vector<ChunkToken>>& probeC,
                                           std::int64_t agreementToleranceFrames);
    static DualDecodeLayout chooseLayout(const DualDecodeMeasures& measures);
    static std::string probeLogLine(const DualDecodeMeasures& measures, DualDecodeLayout choice);

    // The whole recording through arbitration; decodes on the first worker (or `manager` when
    // there is none) one chunk at a time. Throws what the decoder and the source throw,
    // ASRError::processingFailed for misaligned decoder output and platform::Cancelled.
    ASRResult processWithDualDecodeArbitration(AsrManager& manager,
                                               const std::vector<std::shared_ptr<AsrManager>>& workers,
                                               int decoderLayers, std::int64_t maxModelSamples,
                                               std::optional<AsrModelVersion> modelVersion,
                                               std::chrono::steady_clock::time_point startTime,
                                               const ProgressHandler& progressHandler = {},
                                               std::optional<Language> language = std::nullopt,
                                               std::stop_token stop = {}) const;
    // The same with the chunk decode given.
    ASRResult processWithDualDecodeArbitration(AsrManager& manager, const ChunkInference& inference,
                                               int decoderLayers, std::int64_t maxModelSamples,
                                               std::chrono::steady_clock::time_point startTime,
                                               const ProgressHandler& progressHandler = {},
                                               std::optional<Language> language = std::nullopt,
                                               std::stop_token stop = {}) const;
    // One chunk of an arbitration run: its own audio from `chunkStart`, `warmupSamples` of earlier
    // audio decoded but not emitted, the last chunk filled backwards and cut at the speech end.
    std::vector<ChunkToken> decodeOneChunk(std::int64_t chunkStart, std::int64_t chunkSamples,
                                           std::int64_t warmupSamples, std::int64_t speechEnd,
                                           const ChunkInference& inference, int decoderLayers,
                                           std::int64_t maxModelSamples, std::optional<Language> language,
                                           std::stop_token stop = {}) const;

private:
    struct IndexedToken {
        std::int64_t index = 0;
        ChunkToken token;
        double start = 0;
        double end = 0;
    };

    // `count` samples from `offset` into a zero-filled buffer of exactly that length.
    std::vector<float> readSamples(std::int64_t offset, std::int64_t count) const;
    float meanSquare(std::int64_t offset, std::int64_t count) const;

    bool sameToken(const ChunkToken& a, const ChunkToken& b, const CaseVariantIds& variants) const;
    std::vector<ChunkToken> mergeUsingMatches(const std::vector<std::pair<std::size_t, std::size_t>>& matches,
                                              const std::vector<IndexedToken>& overlapLeft,
                                              const std::vector<IndexedToken>& overlapRight,
                                              const std::vector<ChunkToken>& left, const std::vector<ChunkToken>& right,
                                              const SpliceSafeIds& spliceSafeTokenIds) const;
    static std::vector<ChunkToken> mergeByMidpoint(const std::vector<ChunkToken>& left,
                                                   const std::vector<ChunkToken>& right, double leftEndTime,
                                                   double rightStartTime, double frameDuration,
                                                   const SpliceSafeIds& spliceSafeTokenIds);
    static std::optional<std::size_t> wordInitialIndex(const std::vector<ChunkToken>& tokens, std::size_t endingAt,
                                                       const std::set<std::int64_t>& safeIds);
    static bool popSeamWord(std::vector<ChunkToken>& tokens, const std::set<std::int64_t>& safeIds);
};

}  // namespace ostrel
